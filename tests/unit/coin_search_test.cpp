#include "core/coin_search.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "tests/support/search_kernel.hpp"

namespace tamzo {
namespace {

uint64_t order_of(const U256& coin, const U256& wallet) {
    const U256 values[] = {coin, wallet};
    return leading_zeros(hash_values(values));
}

// Every coin found lies in the wallet's range and really has the order reported, which is at
// least the minimum asked for.
TEST(CoinSearch, FoundCoinsAreInRangeAndReachTheOrder) {
    for (uint64_t min_order : {0u, 1u, 5u, 12u}) {
        SCOPED_TRACE(min_order);
        const U256 wallet = random_u256();
        CoinSearch search(wallet, min_order, test::search_kernel());
        for (int round = 0; round < 3; ++round) {
            auto found = search.run(uint64_t{1} << 24);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->coin.limbs[3], wallet.limbs[3]);
            EXPECT_EQ(found->coin.limbs[2], wallet.limbs[2]);
            EXPECT_GE(found->order, min_order);
            EXPECT_EQ(found->order, order_of(found->coin, wallet));
        }
    }
}

// Every run goes on with fresh candidates, across the ends of the keystream buffer too: no coin
// is reported twice.
TEST(CoinSearch, RunsNeverRepeatACoin) {
    const U256 wallet = random_u256();
    for (uint64_t min_order : {0u, 2u}) {
        CoinSearch search(wallet, min_order, test::search_kernel());
        std::set<U256> seen;
        for (int i = 0; i < 3000; ++i) {
            auto found = search.run(uint64_t{1} << 16);
            ASSERT_TRUE(found.has_value());
            EXPECT_TRUE(seen.insert(found->coin).second) << to_hex(found->coin);
            EXPECT_EQ(found->order, order_of(found->coin, wallet));
            EXPECT_GE(found->order, min_order);
        }
    }
}

TEST(CoinSearch, UnreachableOrderExhaustsTheBudget) {
    CoinSearch search(random_u256(), 257, test::search_kernel());
    EXPECT_FALSE(search.run(1000).has_value());
    EXPECT_FALSE(search.run(0).has_value());
    CoinSearch huge(random_u256(), UINT64_MAX, test::search_kernel());
    EXPECT_FALSE(huge.run(100).has_value());
}

TEST(CoinSearch, MovedSearchKeepsWorking) {
    const U256 wallet = random_u256();
    CoinSearch search(wallet, 3, test::search_kernel());
    CoinSearch moved = std::move(search);
    auto found = moved.run(uint64_t{1} << 20);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->order, order_of(found->coin, wallet));
}

}  // namespace
}  // namespace tamzo
