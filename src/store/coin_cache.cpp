#include "src/store/coin_cache.hpp"

#include "src/base/files.hpp"

namespace tamzo {

namespace {

// The cache file's own words when the data folder stays locked: the account commands' text
// would send the user looking at the wrong thing.
constexpr const char* kCacheBusyMessage =
    "Another tamzo-client run holds the data folder; the coin cache is saved once it lets go.";

Result<CoinMap> read_cache_file(const std::string& full) {
    auto exists = file_exists(full);
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists)
        return CoinMap{};
    auto text = read_file(full);
    if (!text)
        return std::unexpected(text.error());
    auto map = parse_coin_map(*text);
    if (!map) {
        return std::unexpected(
            Failure::passed_on("corrupt coin cache " + full + ": " + map.error()));
    }
    return std::move(*map);
}

Result<FolderLock> lock_folder_of(const std::string& full, std::chrono::milliseconds wait) {
    auto lock = FolderLock::acquire(folder_of(full), wait);
    if (lock)
        return std::move(*lock);
    if (lock.error().problem() == StoreProblem::Busy)
        return std::unexpected(Failure::other(kCacheBusyMessage));
    return std::unexpected(lock.error().failure());
}

}  // namespace

void apply_changes(CoinMap& map, const CoinChanges& changes) {
    // Both sides are sorted: one walk along the file's coins places every added coin with an
    // exact hint. A run's own coins are added again by every save, mostly onto themselves, and
    // a lookup each would cost a cache miss per tree level.
    for (const auto& [order, coins] : changes.added) {
        auto& into = map[order];
        auto at = into.begin();
        for (const U256& coin : coins) {
            while (at != into.end() && *at < coin)
                ++at;
            if (at == into.end() || coin < *at)
                into.emplace_hint(at, coin);
        }
    }
    if (changes.confirmed.empty())
        return;
    for (auto& [order, coins] : map) {
        for (const U256& coin : changes.confirmed)
            coins.erase(coin);
    }
}

Result<CoinMap> load_coin_cache(const std::string& path) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());
    return read_cache_file(*full);
}

Result<CoinMap> update_coin_cache(const CoinChanges& changes, const std::string& path,
                                  std::chrono::milliseconds wait) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());
    auto lock = lock_folder_of(*full, wait);
    if (!lock)
        return std::unexpected(lock.error());
    auto map = read_cache_file(*full);
    if (!map)
        return std::unexpected(map.error());
    apply_changes(*map, changes);
    if (auto written = replace_file_atomically(*full, dump_coin_map(*map), kCoinCacheMode);
        !written)
        return std::unexpected(written.error());
    return std::move(*map);
}

}  // namespace tamzo
