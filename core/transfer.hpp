#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/coin.hpp"
#include "core/failure.hpp"
#include "core/u256.hpp"

// Signed coin transfers, as the client makes them and the node checks them: the transfer value,
// the reserved receiving addresses, plans (which orders go where), signing and its reverse, the
// taking of coins for a plan, and the JSON form of a group on the wire.
namespace tamzo {

// One signed transfer of a coin to an address.
struct Transaction {
    U256 coin;
    U256 addr;
    U256 sign_r;
    U256 sign_s;
    friend bool operator==(const Transaction&, const Transaction&) = default;
};

// Reserved receiving addresses.
inline constexpr U256 kFeeAddress = from_u64(0);
inline constexpr U256 kSplitAddress = from_u64(1);
inline constexpr U256 kMergeAddress = from_u64(2);

// A coin whose owner is a reserved address has been burned, split or merged: it stays on record
// (so that its counter tells miners it was taken) but can never move again.
[[nodiscard]] bool is_reserved(const U256& address);

struct PlanEntry {
    uint64_t order;
    U256 addr;
    friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};
using Plan = std::vector<PlanEntry>;

// The fee, when given, is always the last entry.
[[nodiscard]] Plan send_plan(uint64_t order, const U256& receiver, std::optional<uint64_t> fee);
[[nodiscard]] Plan split_plan(uint64_t order, std::optional<uint64_t> fee);
// Coins of orders o-1, o-2 and o-2 (wrapping) together are worth one coin of order o.
[[nodiscard]] Plan merge_plan(uint64_t order, std::optional<uint64_t> fee);

// Signs transaction_message(coin, addr, counter) with a fresh nonce. A coin's first transfer is
// signed for counter 0, each later one for the number of transfers before it.
[[nodiscard]] Result<Transaction> sign_transaction(const U256& coin, const U256& addr,
                                                   uint64_t counter, const U256& private_key);
// The public key that signed `transfer` for `counter`; a transfer signed for another counter
// yields some other key.
[[nodiscard]] Result<U256> transfer_signer(const Transaction& transfer, uint64_t counter);

// Takes one coin of `order` out of `coins`, so that a later entry of the same order gets another
// one. A failure is NotEnoughCoins, naming the order that has run out.
[[nodiscard]] Result<U256> take_coin(CoinMap& coins, uint64_t order);
// Compact JSON array of {"coin","addr","sign_r","sign_s"} objects, in group order.
[[nodiscard]] std::string dump_transactions(const std::vector<Transaction>& group);
// A JSON array of {"coin","addr","sign_r","sign_s"} objects, each value a hex string; other
// members are skipped. A failure is Unreadable, saying what was wrong.
[[nodiscard]] Result<std::vector<Transaction>> parse_transactions(std::string_view text);

}  // namespace tamzo
