/*
 * Merges two ascending sequences in one pass: the file's orders and coins, arriving as events, and
 * this run's changes, walked by cursors alongside. Each event first writes this run's entries that
 * sort below it, then settles its own. finish() has to follow the last order_end(), or this run's
 * higher orders are missing from the text.
 */
#include "src/store/coin_cache_merge.hpp"

namespace tamzo {

CoinCacheMerge::CoinCacheMerge(const CoinChanges& changes, CoinMapWriter& out)
    : changes_(changes), out_(out), next_own_order_(changes.added.begin()) {}

void CoinCacheMerge::begin_order(uint64_t order) {
    out_.order(order);
    // Makes the entry even if no coin follows, so the map handed back names each order written.
    theirs_now_ = &theirs_[order];
    // Coins ascend only within an order, so the walk through the confirmed set starts over here.
    next_confirmed_ = changes_.confirmed.begin();
    last_coin_.reset();
    own_ = {};
    if (next_own_order_ != changes_.added.end() && next_own_order_->first == order) {
        own_ =
            std::span<const U256>(next_own_order_->second.begin(), next_own_order_->second.end());
        ++next_own_order_;
    }
}

bool CoinCacheMerge::confirmed(const U256& coin) {
    while (next_confirmed_ != changes_.confirmed.end() && *next_confirmed_ < coin)
        ++next_confirmed_;
    return next_confirmed_ != changes_.confirmed.end() && *next_confirmed_ == coin;
}

void CoinCacheMerge::own_coins_below(const U256* limit) {
    while (!own_.empty() && (limit == nullptr || own_.front() < *limit)) {
        if (!confirmed(own_.front()))
            out_.coin(own_.front());
        own_ = own_.subspan(1);
    }
}

void CoinCacheMerge::own_orders_below(std::optional<uint64_t> limit) {
    while (next_own_order_ != changes_.added.end() && (!limit || next_own_order_->first < *limit)) {
        begin_order(next_own_order_->first);
        own_coins_below(nullptr);
        out_.order_end();
    }
}

bool CoinCacheMerge::order(uint64_t order) {
    if (last_order_ && order <= *last_order_)
        return false;
    last_order_ = order;
    own_orders_below(order);
    begin_order(order);
    return true;
}

bool CoinCacheMerge::coin(const U256& coin) {
    if (last_coin_ && coin <= *last_coin_)
        return coin == *last_coin_;  // a coin listed twice counts once
    last_coin_ = coin;
    // With own coins 3 and 7 and the file's 5 and 7: 5 first lets 3 out, then goes to theirs_ too;
    // 7 leaves own_ and is written once, as this run's.
    own_coins_below(&coin);
    const bool own = !own_.empty() && own_.front() == coin;
    if (own)
        own_ = own_.subspan(1);
    if (confirmed(coin))
        return true;
    out_.coin(coin);
    if (!own)
        theirs_now_->insert(coin);
    return true;
}

bool CoinCacheMerge::order_end() {
    own_coins_below(nullptr);
    out_.order_end();
    // The room kept for coins to come goes back.
    theirs_now_->shrink_to_fit();
    return true;
}

void CoinCacheMerge::finish() {
    own_orders_below(std::nullopt);
}

}  // namespace tamzo
