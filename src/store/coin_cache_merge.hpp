#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/coin_map_text.hpp"
#include "src/store/coin_cache.hpp"

// The walk of a save: the file's coins, order by order as a scan of its text tells them, joined
// with this run's changes into the new file's text, with no map of the file ever built.
namespace tamzo {

// Writes, through `out`, what the file holds plus `changes.added`, minus `changes.confirmed`,
// orders and coins ascending, each once; an order left empty stays as an empty array. Gives up
// on a file whose orders or coins are not ascending (one written by hand, say): the caller then
// reads the file whole and replays its map.
class CoinCacheMerge final : public CoinMapEvents {
  public:
    CoinCacheMerge(const CoinChanges& changes, CoinMapWriter& out);

    bool order(uint64_t order) override;
    bool coin(const U256& coin) override;
    bool order_end() override;
    // After the file's last member: this run's orders above it.
    void finish();
    // What the new file holds besides this run's own coins, under each of its orders: what
    // other runs and earlier files put there. With `changes.added`, the whole new file.
    [[nodiscard]] CoinMap take_theirs() { return std::move(theirs_); }

  private:
    // Writes this run's orders below `limit` (all that are left, without one).
    void own_orders_below(std::optional<uint64_t> limit);
    void begin_order(uint64_t order);
    // Writes this run's coins of the current order below `limit` (all that are left, without).
    void own_coins_below(const U256* limit);
    // Whether a coin of the current order, asked in ascending sequence, has been confirmed.
    [[nodiscard]] bool confirmed(const U256& coin);

    const CoinChanges& changes_;
    CoinMapWriter& out_;
    CoinMap::const_iterator next_own_order_;
    // The current order's coins of this run that are not written yet.
    std::span<const U256> own_;
    CoinSet::const_iterator next_confirmed_;
    CoinSet* theirs_now_ = nullptr;
    std::optional<uint64_t> last_order_;
    std::optional<U256> last_coin_;
    CoinMap theirs_;
};

}  // namespace tamzo
