#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/coin.hpp"
#include "core/schema.hpp"
#include "core/transfer.hpp"
#include "node/ledger.hpp"

namespace tamzo::node::test {

struct Wallet {
    U256 key;
    U256 address;
};

inline Wallet wallet(uint64_t seed) {
    const U256 key = from_u64(seed * 7919 + 3);
    return Wallet{key, get_public(key)};
}

// A coin of the wallet's range whose order for it satisfies `accept`, found by counting through
// the lower half, so that tests are repeatable. Different streams give different coins.
template <class Accept>
U256 find_coin(const Wallet& owner, Accept accept, uint64_t stream = 0) {
    U256 coin = owner.address;
    coin.limbs[1] = 0x5A5A + stream;
    for (uint64_t i = 0;; ++i) {
        coin.limbs[0] = i;
        if (accept(coin_order(coin, owner.address)))
            return coin;
    }
}

inline U256 mine(const Wallet& owner, uint64_t min_order, uint64_t stream = 0) {
    return find_coin(
        owner, [&](uint64_t order) { return order >= min_order; }, stream);
}

inline Transaction sign(const Wallet& signer, const U256& coin, const U256& addr,
                        uint64_t counter) {
    auto transfer = sign_transaction(coin, addr, counter, signer.key);
    EXPECT_TRUE(transfer.has_value());
    return transfer.value_or(Transaction{.coin = coin, .addr = addr, .sign_r = {}, .sign_s = {}});
}

}  // namespace tamzo::node::test
