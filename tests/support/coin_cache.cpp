/*
 * Resolves the path, takes the lock of the folder the file lies in, then swaps in the new text;
 * the lock is held until the return.
 */
#include "tests/support/coin_cache.hpp"

#include "src/base/files.hpp"
#include "src/store/coin_cache.hpp"
#include "src/store/folder_lock.hpp"

namespace tamzo {

Status save_coin_cache(const CoinMap& map, const std::string& path) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());
    auto lock = FolderLock::acquire(folder_of(*full));
    if (!lock)
        return std::unexpected(lock.error().failure());
    return replace_file_atomically(*full, dump_coin_map(map), kCoinCacheMode);
}

}  // namespace tamzo
