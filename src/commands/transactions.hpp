#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/coin.hpp"
#include "core/u256.hpp"
#include "src/base/failure.hpp"
#include "src/net/node_client.hpp"

// Groups of signed coin transfers: which orders go to which address (the plan), and the signed
// transactions made from a wallet's coins.
namespace tamzo {

// Reserved receiving addresses.
inline constexpr U256 kFeeAddress = from_u64(0);
inline constexpr U256 kSplitAddress = from_u64(1);
inline constexpr U256 kMergeAddress = from_u64(2);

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

// Signs transaction_message(coin, addr, counter) with a fresh nonce.
[[nodiscard]] Result<Transaction> sign_transaction(const U256& coin, const U256& addr,
                                                   uint64_t counter, const U256& private_key);

// One transaction per plan entry, in plan order, each with a different coin of the entry's order
// taken from (a copy of) `coins` and signed with the counter that the first answering node
// reports. A failure when the map lacks a coin of a planned order; nothing (no failure) when no
// node answered a coin's information request.
[[nodiscard]] Result<std::optional<std::vector<Transaction>>> build_transactions(
    const Plan& plan, const U256& private_key, CoinMap coins,
    const std::vector<std::string>& nodes);

}  // namespace tamzo
