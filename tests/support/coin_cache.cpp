/*
 * Puts a coin cache into a given state, either by replacing the file whole under the folder lock
 * or by running the store's merge on a map held in memory.
 */
#include "tests/support/coin_cache.hpp"

#include "core/coin_map_text.hpp"
#include "src/base/files.hpp"
#include "src/store/coin_cache.hpp"
#include "src/store/coin_cache_merge.hpp"
#include "src/store/folder_lock.hpp"

namespace tamzo {

Status save_coin_cache(const CoinMap& map, const std::string& path) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());
    auto lock = FolderLock::acquire(folder_of(*full));
    if (!lock)
        return std::unexpected(std::move(lock.error()));
    // The lock is still held here; it lives until the function returns.
    return replace_file_atomically(*full, dump_coin_map(map), kCoinCacheMode);
}

CoinMap apply_changes(CoinMap& file, const CoinChanges& changes) {
    std::string text;
    CoinMapWriter out([&](std::string_view piece) {
        text += piece;
        return true;
    });
    CoinCacheMerge merge(changes, out);
    (void)replay_coin_map(file, merge);
    // The merge writes into out, so it finishes first.
    merge.finish();
    (void)out.finish();
    file = parse_coin_map(text).value();
    return merge.take_theirs();
}

}  // namespace tamzo
