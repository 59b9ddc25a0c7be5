#include "src/store/coin_cache.hpp"

#include "core/coin_map_text.hpp"
#include "src/base/files.hpp"
#include "src/store/coin_cache_merge.hpp"

namespace tamzo {

namespace {

// Scans the file into `events`: true when the file held a whole coin map in the scanner's form
// and every event took what it was told, false when the scan gave up.
Result<bool> scan_cache_file(const std::string& full, CoinMapEvents& events) {
    CoinMapScanner scanner(events);
    bool going = true;
    return read_in_pieces(full,
                          [&](std::string_view piece) {
                              going = scanner.feed(piece);
                              return going;
                          })
        .transform([&] { return going && scanner.finish(); });
}

// The whole text through the full reader: for a file the scan gave up on, which the full reader
// either reads or refuses with the reason.
Result<CoinMap> read_whole_cache_file(const std::string& full) {
    return read_file(full).and_then([&](const std::string& text) {
        return parse_coin_map(text).or_else([&](const Failure& why) -> Result<CoinMap> {
            return fail(FailureKind::CorruptCache, full + ": " + why.detail);
        });
    });
}

Result<FolderLock> lock_folder_of(const std::string& full, std::chrono::milliseconds wait) {
    // Busy is told apart: the account commands' words for it would send the user looking at the
    // wrong thing.
    return FolderLock::acquire(folder_of(full), wait).or_else([](Failure&& failure) {
        if (failure.kind == FailureKind::Busy)
            failure.kind = FailureKind::CacheBusy;
        return Result<FolderLock>(std::unexpected(std::move(failure)));
    });
}

// Replaces the file with the merge of `changes` and what `source` tells a CoinCacheMerge, and
// keeps in `theirs` what the merge found besides this run's coins. False when the source gave
// up: the file is then left as it was.
template <class Source>
Result<bool> save_merged(const std::string& full, const CoinChanges& changes, Source source,
                         CoinMap& theirs) {
    bool gave_up = false;
    auto written = replace_file_atomically(
        full,
        [&](const ContentPut& put) -> Status {
            Status flushed;
            CoinMapWriter out([&](std::string_view piece) {
                flushed = put(piece);
                return flushed.has_value();
            });
            CoinCacheMerge merge(changes, out);
            auto whole = source(merge);
            if (!whole)
                return std::unexpected(whole.error());
            if (!*whole) {
                // The temp file holds part of a merge: it must not replace the file.
                gave_up = true;
                return fail(FailureKind::CacheNotWritten);
            }
            merge.finish();
            if (!out.finish())
                return flushed;
            theirs = merge.take_theirs();
            return {};
        },
        kCoinCacheMode);
    if (!written && !gave_up)
        return std::unexpected(written.error());
    return !gave_up;
}

// The file as the scanner reads it, or whole when the scan gave up; none when there is no file.
Result<CoinMap> load_existing(const std::string& full) {
    {
        CoinMapBuilder builder;
        auto scanned = scan_cache_file(full, builder);
        if (!scanned)
            return std::unexpected(std::move(scanned.error()));
        if (*scanned)
            return builder.take();
    }
    return read_whole_cache_file(full);
}

}  // namespace

Result<CoinMap> load_coin_cache(const std::string& path) {
    return resolve_user_path(path).and_then([](const std::string& full) {
        return file_exists(full).and_then(
            [&](bool exists) { return exists ? load_existing(full) : Result<CoinMap>(CoinMap{}); });
    });
}

Result<CoinMap> update_coin_cache(const CoinChanges& changes, const std::string& path,
                                  std::chrono::milliseconds wait) {
    auto full = resolve_user_path(path);
    if (!full)
        return std::unexpected(full.error());
    auto lock = lock_folder_of(*full, wait);
    if (!lock)
        return std::unexpected(lock.error());
    auto exists = file_exists(*full);
    if (!exists)
        return std::unexpected(exists.error());

    // The file read and the new one written in one walk: the file as every save writes it.
    CoinMap theirs;
    auto saved = save_merged(
        *full, changes,
        [&](CoinMapEvents& merge) -> Result<bool> {
            if (!*exists)
                return true;
            return scan_cache_file(*full, merge);
        },
        theirs);
    if (!saved)
        return std::unexpected(saved.error());
    if (*saved)
        return theirs;
    // Written by hand, or damaged: the full reader reads it whole, or says what is wrong.
    auto map = read_whole_cache_file(*full);
    if (!map)
        return std::unexpected(map.error());
    saved = save_merged(
        *full, changes,
        [&](CoinMapEvents& merge) -> Result<bool> { return replay_coin_map(*map, merge); }, theirs);
    if (!saved)
        return std::unexpected(saved.error());
    return theirs;
}

}  // namespace tamzo
