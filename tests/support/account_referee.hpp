#pragma once

#include <string>

// A text encrypted as the account file is (zero-padded, AES-128 in ECB mode under the password's
// first 16 bytes), by OpenSSL directly: files the program's own writer had no part in.
namespace tamzo {

[[nodiscard]] std::string encrypted_account_text(std::string text, const std::string& password);

}  // namespace tamzo
