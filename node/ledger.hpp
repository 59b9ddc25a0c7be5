#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/coin.hpp"
#include "core/transfer.hpp"
#include "core/u256.hpp"

// The local network's book of coins: who owns each coin, what it is worth and how often it has
// moved. Every change comes from a group of signed transfers that is taken whole or not at all.
namespace tamzo::node {

struct CoinRecord {
    U256 owner;
    uint64_t order = 0;
    // Transfers recorded so far; the next transfer must be signed for exactly this value.
    uint64_t counter = 0;
    friend bool operator==(const CoinRecord&, const CoinRecord&) = default;
};

inline constexpr uint64_t kDefaultMinOrder = 16;
// Clients send at most four transfers at once; a cap keeps one request from holding the ledger
// for long, since every transfer costs a signature extraction under the lock.
inline constexpr size_t kMaxGroup = 64;

// Coin numbers of the coins that a split or a merge brings into being.
[[nodiscard]] U256 split_child(const U256& parent, uint64_t index);
[[nodiscard]] U256 merged_coin(const U256& high, const U256& low1, const U256& low2);

class Ledger {
  public:
    explicit Ledger(uint64_t min_order = kDefaultMinOrder) : min_order_(min_order) {}

    // Checks every transfer of the group against the current book and records all of them, or
    // none: on refusal the book is unchanged and the one-line text says why.
    [[nodiscard]] std::expected<void, std::string> apply(std::span<const Transaction> group);

    [[nodiscard]] std::optional<CoinRecord> find(const U256& coin) const;
    // The coins that `wallet` owns now, by order.
    [[nodiscard]] CoinMap coins_of(const U256& wallet) const;

    [[nodiscard]] const std::map<U256, CoinRecord>& records() const { return coins_; }
    [[nodiscard]] uint64_t min_order() const { return min_order_; }
    // Puts a stored record back as it was, when a saved book is read.
    void restore(const U256& coin, const CoinRecord& record) { coins_[coin] = record; }

  private:
    uint64_t min_order_;
    std::map<U256, CoinRecord> coins_;
};

}  // namespace tamzo::node
