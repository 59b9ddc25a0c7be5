#pragma once

#include <string>

#include "core/coin.hpp"
#include "core/failure.hpp"
#include "src/store/coin_cache.hpp"

// A coin cache file written outright, for the tests, benchmarks and fuzz targets that need one
// in a given state. The program itself only ever merges its changes into the file
// (update_coin_cache in src/store/coin_cache.hpp).
namespace tamzo {

// Replaces the whole file at `path` with `map`, under the data folder lock, as the program's
// writer does: a process killed at any moment leaves either the previous or the new file.
[[nodiscard]] Status save_coin_cache(const CoinMap& map, const std::string& path);

// A save of `changes` into a file held as a map, by the merge update_coin_cache walks the file
// with; returns what update_coin_cache returns: what `file` then holds besides `changes.added`.
[[nodiscard]] CoinMap apply_changes(CoinMap& file, const CoinChanges& changes);

}  // namespace tamzo
