/*
 * Turns a send, split or merge into a plan of order and address pairs, then spends one wallet coin
 * per pair. The plan builders look nothing up, so a shortage of coins shows only in
 * build_transactions. That function walks the plan, asks the nodes for each coin's counter and
 * passes it to sign_transaction.
 */
#include "src/commands/transactions.hpp"

#include "core/hash.hpp"
#include "core/schema.hpp"

namespace tamzo {
namespace {

Plan with_fee(Plan plan, std::optional<uint64_t> fee) {
    if (fee)
        plan.push_back({*fee, kFeeAddress});
    return plan;
}

}  // namespace

Plan send_plan(uint64_t order, const U256& receiver, std::optional<uint64_t> fee) {
    return with_fee({{order, receiver}}, fee);
}

Plan split_plan(uint64_t order, std::optional<uint64_t> fee) {
    return with_fee({{order, kSplitAddress}}, fee);
}

// The subtraction is unsigned and wraps: order 5 plans 4, 3 and 3, while order 1 plans 0 and twice
// 2^64 - 1.
Plan merge_plan(uint64_t order, std::optional<uint64_t> fee) {
    return with_fee(
        {{order - 1, kMergeAddress}, {order - 2, kMergeAddress}, {order - 2, kMergeAddress}}, fee);
}

Result<Transaction> sign_transaction(const U256& coin, const U256& addr, uint64_t counter,
                                     const U256& private_key) {
    auto signature = lift(build_signature(transaction_message(coin, addr, counter), private_key));
    if (!signature)
        return std::unexpected(signature.error());
    return Transaction{coin, addr, signature->r, signature->s};
}

Result<std::optional<std::vector<Transaction>>> build_transactions(
    const Plan& plan, const U256& private_key, CoinMap coins,
    const std::vector<std::string>& nodes) {
    std::vector<Transaction> group;
    for (const PlanEntry& entry : plan) {
        auto found = coins.find(entry.order);
        // Taking the last coin leaves an empty set under its order, so a missing key and an empty
        // set both mean no coin.
        if (found == coins.end() || found->second.empty()) {
            return std::unexpected(Failure::other(
                "not enough coins: the wallet holds no further coin of order " +
                std::to_string(entry.order) + " (" + coin_symbol(entry.order) + ")"));
        }
        // Taken out of the copy, so that a later entry of the same order gets another coin.
        const U256 coin = found->second.extract(found->second.begin()).value();
        auto info = first_coin_info(nodes, coin);
        // A success holding an empty optional, unlike the failure above; transactions already
        // signed for earlier entries are dropped with `group`.
        if (!info)
            return std::optional<std::vector<Transaction>>{};
        auto transaction = sign_transaction(coin, entry.addr, info->counter, private_key);
        if (!transaction)
            return std::unexpected(transaction.error());
        group.push_back(*transaction);
    }
    return group;
}

}  // namespace tamzo
