/*
 * Keeps the book of coins and decides whether a group of signed transfers may change it.
 * Ledger::apply works in stages: it checks each transfer into a Step, demands a burned fee if new
 * coins appear, derives the coins that splits and merges create, and only then writes. Until that
 * last stage all results sit in local containers, so a refusal can return at once with the book
 * untouched.
 */
#include "node/ledger.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "core/hash.hpp"

namespace tamzo::node {

namespace {

// What one accepted transfer will do, worked out before anything is written.
struct Step {
    U256 coin;
    U256 addr;
    U256 signer;
    // For a coin new to the book, this is the record it would have had: owned by the signer,
    // counter 0.
    CoinRecord before;
    bool created = false;
};

std::string coin_text(const U256& coin) {
    return "coin " + to_hex(coin);
}

using Refusal = std::unexpected<std::string>;

}  // namespace

// The index is hashed along with the parent, so the two halves of a split get different numbers.
U256 split_child(const U256& parent, uint64_t index) {
    const U256 values[] = {parent, from_u64(index)};
    return hash_values(values);
}

U256 merged_coin(const U256& high, const U256& low1, const U256& low2) {
    const U256 values[] = {high, low1, low2};
    return hash_values(values);
}

std::optional<CoinRecord> Ledger::find(const U256& coin) const {
    auto it = coins_.find(coin);
    if (it == coins_.end())
        return std::nullopt;
    return it->second;
}

CoinMap Ledger::coins_of(const U256& wallet) const {
    CoinMap map;
    for (const auto& [coin, record] : coins_) {
        if (record.owner == wallet)
            map[record.order].insert(coin);
    }
    return map;
}

std::expected<void, std::string> Ledger::apply(std::span<const Transaction> group) {
    if (group.empty())
        return Refusal("empty transaction group");
    if (group.size() > kMaxGroup) {
        return Refusal("more than " + std::to_string(kMaxGroup) + " transactions in one group");
    }

    std::vector<Step> steps;
    // Also consulted by bear below, because a coin first used in this group is not yet in coins_.
    std::set<U256> seen;
    bool burns = false;
    for (const Transaction& tx : group) {
        if (!seen.insert(tx.coin).second)
            return Refusal(coin_text(tx.coin) + " appears twice");
        Step step{.coin = tx.coin, .addr = tx.addr, .signer = {}, .before = {}, .created = false};
        auto known = find(tx.coin);
        // A coin never seen before has made no transfer, so its first one is signed for 0.
        const uint64_t counter = known ? known->counter : 0;
        // The signer is worked out from the signature and the counter rather than stated by the
        // sender, so a stale counter shows up further down as a signer who is not the owner.
        auto signer = transfer_signer(tx, counter);
        if (!signer)
            return Refusal("unreadable signature for " + coin_text(tx.coin));
        step.signer = *signer;
        if (known) {
            if (is_reserved(known->owner))
                return Refusal(coin_text(tx.coin) + " is spent");
            if (known->owner != step.signer) {
                return Refusal("wrong key or counter for " + coin_text(tx.coin));
            }
            // The write stage adds 1 to the counter, which would wrap to 0 here and let old
            // counter values come round again.
            if (known->counter == std::numeric_limits<uint64_t>::max()) {
                return Refusal(coin_text(tx.coin) + " cannot move any more");
            }
            step.before = *known;
        } else {
            if (!validate_coin(tx.coin, step.signer)) {
                return Refusal(coin_text(tx.coin) + " is unknown and outside the signer's range");
            }
            const uint64_t order = coin_order(tx.coin, step.signer);
            if (order < min_order_) {
                return Refusal(coin_text(tx.coin) + " has order " + std::to_string(order) +
                               ", below the minimum " + std::to_string(min_order_));
            }
            step.before = CoinRecord{.owner = step.signer, .order = order, .counter = 0};
            step.created = true;
        }
        burns = burns || tx.addr == kFeeAddress;
        steps.push_back(step);
    }

    // The burned coin may itself be new: a group of one unknown coin sent to the fee address meets
    // this rule.
    const bool creates = std::ranges::any_of(steps, [](const Step& s) { return s.created; });
    if (creates && !burns)
        return Refusal("new coins need a fee coin burned in the same group");

    std::map<U256, CoinRecord> born;
    auto bear = [&](const U256& coin,
                    const CoinRecord& record) -> std::expected<void, std::string> {
        // A derived number must be free in the book, among the group's own coins and among those
        // derived so far; otherwise a write below would overwrite or drop a record.
        if (coins_.contains(coin) || seen.contains(coin) || born.contains(coin)) {
            return Refusal("derived " + coin_text(coin) + " already exists");
        }
        born[coin] = record;
        return {};
    };

    std::map<U256, std::vector<const Step*>> merges;  // by signer
    for (const Step& step : steps) {
        if (step.addr == kSplitAddress) {
            // Order 0 has no lower order, and the subtraction below would wrap to a huge one.
            if (step.before.order == 0) {
                return Refusal(coin_text(step.coin) + " has order 0 and cannot be split");
            }
            // Both halves go to the signer with counter 0; splitting a coin of order 5 gives two
            // of order 4.
            const CoinRecord half{.owner = step.signer, .order = step.before.order - 1};
            for (uint64_t index : {0, 1}) {
                if (auto ok = bear(split_child(step.coin, index), half); !ok)
                    return ok;
            }
        } else if (step.addr == kMergeAddress) {
            // The pointers stay valid because steps no longer grows. Grouping by signer allows
            // each signer one merge per group, as six parts would fail the count of three.
            merges[step.signer].push_back(&step);
        }
    }
    // Three coins worth 2^(o-1) + 2^(o-2) + 2^(o-2) become one coin worth 2^o.
    for (auto& [signer, parts] : merges) {
        // Stable, so that the two lower coins keep their group order in the merged coin's number.
        std::ranges::stable_sort(parts, {}, [](const Step* s) { return s->before.order; });
        // After sorting, orders 3, 3 and 4 pass and make a coin of order 5: 8 + 8 + 16 = 32. The
        // last test keeps the order + 1 below from wrapping.
        const bool balanced = parts.size() == 3 &&
                              parts[0]->before.order == parts[1]->before.order &&
                              parts[2]->before.order == parts[0]->before.order + 1 &&
                              parts[2]->before.order < std::numeric_limits<uint64_t>::max();
        if (!balanced) {
            return Refusal("unbalanced merge: it takes coins of orders o-1, o-2 and o-2");
        }
        const CoinRecord whole{.owner = signer, .order = parts[2]->before.order + 1};
        auto ok = bear(merged_coin(parts[2]->coin, parts[0]->coin, parts[1]->coin), whole);
        if (!ok)
            return ok;
    }

    // No refusal is possible from here on. Split and merged coins stay in the book under the
    // special address they were sent to, with their old order.
    for (const Step& step : steps) {
        coins_[step.coin] = CoinRecord{
            .owner = step.addr, .order = step.before.order, .counter = step.before.counter + 1};
    }
    // Moves the derived records over; bear has ruled out equal keys, so none is left behind in
    // born.
    coins_.merge(born);
    return {};
}

}  // namespace tamzo::node
