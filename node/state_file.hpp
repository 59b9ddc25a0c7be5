#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "node/ledger.hpp"

// The book on disk, so that a node can be stopped and started again without losing coins.
namespace tamzo::node {

// A missing file is an empty book; an unreadable one is an error, never silently replaced.
[[nodiscard]] std::expected<Ledger, std::string> load_ledger(const std::filesystem::path& path,
                                                             uint64_t min_order);

// Replaces `path` atomically (replace_file_atomically), so that a crash at any moment leaves
// either the old book or the new one, whole.
[[nodiscard]] std::expected<void, std::string> save_ledger(const std::filesystem::path& path,
                                                           const Ledger& ledger);

}  // namespace tamzo::node
