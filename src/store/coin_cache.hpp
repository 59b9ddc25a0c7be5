#pragma once

#include <chrono>
#include <string>

#include "core/coin.hpp"
#include "core/failure.hpp"
#include "src/store/folder_lock.hpp"

// The mining coin cache: coins this user has mined and the network has not confirmed yet, by
// order, as compact JSON in "~/.tamzo-client/coins.cache". One file serves every wallet, and
// several mining runs may share it: each save merges this run's changes into what the file holds.
// The file is read and written a piece at a time, never held whole: a long run's cache is
// hundreds of megabytes of text.
namespace tamzo {

inline constexpr const char* kCoinCachePath = "~/.tamzo-client/coins.cache";
// Coin numbers are not secret, so the cache is readable like any other data file.
inline constexpr unsigned kCoinCacheMode = 0644;

// What one run has to tell the file: the coins it found and the coins it has seen confirmed.
struct CoinChanges {
    CoinMap added = {};
    CoinSet confirmed = {};

    [[nodiscard]] bool empty() const { return added.empty() && confirmed.empty(); }
};

// No file is an empty map (nothing is written). Anything but a whole, well-formed coin map is a
// failure, and the file is left as it is.
[[nodiscard]] Result<CoinMap> load_coin_cache(const std::string& path = kCoinCachePath);

// Under the data folder lock: reads the file afresh and writes in the same walk the file with
// `changes.added` and without `changes.confirmed` (an order left empty stays), which then
// replaces the file atomically. Returns what the new file holds besides `changes.added`, under
// every order it has: what other runs added meanwhile, for the caller to act on. An unreadable
// file fails and is left as it is, as is a file the lock could not be had for within `wait`.
[[nodiscard]] Result<CoinMap> update_coin_cache(const CoinChanges& changes,
                                                const std::string& path = kCoinCachePath,
                                                std::chrono::milliseconds wait = kLockWait);

}  // namespace tamzo
