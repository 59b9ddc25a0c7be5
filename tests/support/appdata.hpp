#pragma once

#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "src/store/appdata.hpp"

// Account records compared as wholes, for the round trips of the tests and fuzz targets; the
// program compares what it writes by digest (src/store/appdata_file.hpp).
namespace tamzo {

// Same seed, wallets (map and order) and node list.
[[nodiscard]] bool same_record(const AppData& a, const AppData& b);

// The referee for the record's readers: the text read as it first was, whole, into one JSON tree
// of the reader, and the faults named from that tree. Whatever text the program's readers take,
// they must read it to this record or fail with this failure.
[[nodiscard]] Result<AppData> record_from_whole_tree(std::string_view text);

// A text encrypted as the account file is (zero-padded, AES-128 in ECB mode under the password's
// first 16 bytes), by OpenSSL directly.
[[nodiscard]] std::string encrypted_account_text(std::string text, const std::string& password);

}  // namespace tamzo
