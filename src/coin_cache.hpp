#pragma once

#include <string>

#include "core/coin.hpp"
#include "src/failure.hpp"

// The mining coin cache: coins this user has mined and the network has not confirmed yet, by
// order, as compact JSON in "~/.tamzo-client/coins.cache". One file serves every wallet.
namespace tamzo {

inline constexpr const char* kCoinCachePath = "~/.tamzo-client/coins.cache";

// No file is an empty map (nothing is written). Anything but a whole, well-formed coin map is a
// failure, and the file is left as it is.
[[nodiscard]] Result<CoinMap> load_coin_cache(const std::string& path = kCoinCachePath);

// Replaces the file atomically with the map's compact JSON: a process killed at any moment
// leaves either the previous or the new complete file. Several threads may save at once.
[[nodiscard]] Status save_coin_cache(const CoinMap& map, const std::string& path = kCoinCachePath);

}  // namespace tamzo
