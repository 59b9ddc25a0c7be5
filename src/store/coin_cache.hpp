#pragma once

#include <chrono>
#include <set>
#include <string>

#include "core/coin.hpp"
#include "src/base/failure.hpp"
#include "src/store/folder_lock.hpp"

// The mining coin cache: coins this user has mined and the network has not confirmed yet, by
// order, as compact JSON in "~/.tamzo-client/coins.cache". One file serves every wallet, and
// several mining runs may share it: each save merges this run's changes into what the file holds.
namespace tamzo {

inline constexpr const char* kCoinCachePath = "~/.tamzo-client/coins.cache";
// Coin numbers are not secret, so the cache is readable like any other data file.
inline constexpr unsigned kCoinCacheMode = 0644;

// What one run has to tell the file: the coins it found and the coins it has seen confirmed.
struct CoinChanges {
    CoinMap added = {};
    std::set<U256> confirmed = {};

    [[nodiscard]] bool empty() const { return added.empty() && confirmed.empty(); }
};

// Adds the found coins to their orders, then takes every confirmed coin out of whichever order
// holds it. Orders left empty stay in the map, as empty sets.
void apply_changes(CoinMap& map, const CoinChanges& changes);

// No file is an empty map (nothing is written). Anything but a whole, well-formed coin map is a
// failure, and the file is left as it is.
[[nodiscard]] Result<CoinMap> load_coin_cache(const std::string& path = kCoinCachePath);

// Under the data folder lock: reads the file afresh, applies `changes` to it, replaces the file
// atomically with the result and returns that result, so the caller learns what other runs
// added or confirmed meanwhile. An unreadable file fails and is left as it is, as is a file the
// lock could not be had for within `wait`.
[[nodiscard]] Result<CoinMap> update_coin_cache(const CoinChanges& changes,
                                                const std::string& path = kCoinCachePath,
                                                std::chrono::milliseconds wait = kLockWait);

}  // namespace tamzo
