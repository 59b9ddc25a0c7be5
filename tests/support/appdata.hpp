#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "core/seed.hpp"
#include "src/store/appdata.hpp"

// Account records compared as wholes, for the round trips of the tests and fuzz targets (the
// program compares what it writes by digest, src/store/appdata_file.hpp), and the record's text
// and file forms whole, in memory, which the program never holds.
namespace tamzo {

// Same seed, wallets (map and order) and node list.
[[nodiscard]] bool same_record(const AppData& a, const AppData& b);

// The referee for the record's readers: the text read as it first was, whole, into one JSON tree
// of the reader, and the faults named from that tree. Whatever text the program's readers take,
// they must read it to this record or fail with this failure.
[[nodiscard]] Result<AppData> record_from_whole_tree(std::string_view text);

// The record's file form in memory, through the program's own writer and reader (which take it
// a chunk at a time).
[[nodiscard]] Result<std::string> encrypt_appdata(const AppData& data, std::string_view password);
[[nodiscard]] Result<AppData> decrypt_appdata(std::string_view file, std::string_view password);
// Whether the account file at `path` opens with `password`, as loading reads it, to exactly
// `data` followed by `more`, compared by digest as saves compare.
[[nodiscard]] Status file_holds_record(const std::string& path, std::string_view password,
                                       const AppData& data, std::span<const WalletKeys> more = {});

// The record's compact JSON text, members in the order seed, wallets_map, wallets_seq,
// validators; and its reading, as the program's readers read it: all four members exactly once
// (others are ignored), hex values that from_hex accepts, nesting no deeper than kMaxJsonNesting.
[[nodiscard]] Result<std::string> appdata_to_json(const AppData& data);
[[nodiscard]] Result<AppData> appdata_from_json(std::string_view text);

}  // namespace tamzo

namespace tamzo::test {

// The account file written as every writer of the program writes it: holding the folder lock.
[[nodiscard]] Status save_account(const AppData& data, std::string_view password,
                                  std::span<const WalletKeys> more = {});

}  // namespace tamzo::test
