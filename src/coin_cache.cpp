/*
 * Moves a coin map between memory and a file: both directions resolve the path first, then convert
 * the map from or to text, and each failing step returns its Failure to the caller at once.
 */
#include "src/coin_cache.hpp"

#include <filesystem>
#include <system_error>

#include "src/utils.hpp"

namespace tamzo {

namespace {

// Coin numbers are not secret, so the cache is readable like any other data file.
constexpr unsigned kCacheMode = 0644;

}  // namespace

Result<CoinMap> load_coin_cache(const std::string& path) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());

    std::error_code error;
    // The overload with an error code does not throw when the lookup fails. Such a failure must
    // not pass for a missing file: the caller would get an empty map, and a later save would
    // replace the coins still stored.
    const bool exists = std::filesystem::exists(*full, error);
    if (error)
        return std::unexpected(Failure::from_errno(error.value()));
    if (!exists)
        return CoinMap{};

    auto text = read_file(*full);
    if (!text)
        return std::unexpected(text.error());
    auto map = parse_coin_map(*text);
    if (!map) {
        return std::unexpected(
            Failure::passed_on("corrupt coin cache " + *full + ": " + map.error()));
    }
    return std::move(*map);
}

Status save_coin_cache(const CoinMap& map, const std::string& path) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());
    return replace_file_atomically(*full, dump_coin_map(map), kCacheMode);
}

}  // namespace tamzo
