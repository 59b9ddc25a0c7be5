/*
 * Carries the ledger between memory and one JSON file, turning lower-level failures into texts
 * that name the path.
 */
#include "node/state_file.hpp"

#include "node/wire.hpp"
#include "src/base/files.hpp"

namespace tamzo::node {

std::expected<Ledger, std::string> load_ledger(const std::filesystem::path& path,
                                               uint64_t min_order) {
    auto exists = file_exists(path.string());
    // Kept apart from a missing file: taken as one, a failed check would start an empty book, and
    // a later save would replace the real one.
    if (!exists)
        return std::unexpected("cannot read " + path.string() + ": " + exists.error().detail);
    if (!*exists)
        return Ledger(min_order);
    auto text = read_file(path.string());
    if (!text)
        return std::unexpected("cannot read " + path.string() + ": " + text.error().detail);
    // The saved JSON lists only coins, so the minimum order comes from the caller at each load.
    auto ledger = parse_ledger(*text, min_order);
    if (!ledger)
        return std::unexpected(path.string() + " is not a saved ledger: " + ledger.error());
    return ledger;
}

std::expected<void, std::string> save_ledger(const std::filesystem::path& path,
                                             const Ledger& ledger) {
    // Mode 0644: the owner may write, everyone else only read.
    auto saved = replace_file_atomically(path.string(), dump_ledger(ledger), 0644);
    if (!saved)
        return std::unexpected("cannot write " + path.string() + ": " + saved.error().detail);
    return {};
}

}  // namespace tamzo::node
