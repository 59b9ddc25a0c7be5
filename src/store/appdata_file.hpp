#pragma once

#include <string>
#include <string_view>

#include "src/base/failure.hpp"
#include "src/store/appdata.hpp"

// The account record's JSON text and its encrypted file form: AES-128 in ECB mode over the
// compact JSON text, zero-padded to whole blocks, keyed with the password's first 16 bytes.
namespace tamzo {

// Compact JSON, members in the order seed, wallets_map, wallets_seq, validators.
[[nodiscard]] Result<std::string> appdata_to_json(const AppData& data);
// All four members exactly once (others are ignored), hex values that from_hex accepts.
[[nodiscard]] Result<AppData> appdata_from_json(std::string_view text);

[[nodiscard]] Result<std::string> encrypt_appdata(const AppData& data, std::string_view password);
// The file's bytes back to the record: a corrupt length, a wrong password (bytes that are not
// UTF-8) or a JSON fault is a failure.
[[nodiscard]] Result<AppData> decrypt_appdata(std::string_view file, std::string_view password);

[[nodiscard]] bool same_record(const AppData& a, const AppData& b);

}  // namespace tamzo
