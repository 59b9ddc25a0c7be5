#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "core/seed.hpp"
#include "src/platform/files.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_json.hpp"
#include "src/store/folder_lock.hpp"

// The account record's JSON text and its encrypted file form: AES-128 in ECB mode over the
// compact JSON text, zero-padded to whole blocks, keyed with the password's first 16 bytes.
namespace tamzo {

[[nodiscard]] Result<std::string> encrypt_appdata(const AppData& data, std::string_view password);
// The file's bytes back to the record: a wrong password (the blocks decrypt to bytes that are not
// UTF-8) is WrongPassword; a corrupt length is BadAccountLength, a JSON fault CorruptAccount.
[[nodiscard]] Result<AppData> decrypt_appdata(std::string_view file, std::string_view password);
// Whether the password turns the file into text: the test that tells a wrong password from a
// right one, whatever the text then says.
[[nodiscard]] bool decrypts_to_text(std::string_view file, std::string_view password);

// The same two for an open account file, read from its start a chunk at a time: neither its
// bytes nor its text are ever whole in memory, and the record takes less than the file. A file
// that cannot be read is NoAccount.
[[nodiscard]] Result<AppData> read_appdata_file(platform::InputFile& file,
                                                std::string_view password);
[[nodiscard]] bool file_decrypts_to_text(platform::InputFile& file, std::string_view password);

// One 16-byte block of an account file decrypted with the password's key, from `in` to `out`.
[[nodiscard]] bool decrypt_block(const char* in, char* out, std::string_view password);

// Replaces the account file at `path`, in the folder whose lock is `held`, with `data` followed
// by the wallets `more`, as if add_wallets had appended them to it. The text is written and
// checked in pieces, never whole in memory; the new file replaces the old one only once it reads
// back, with the same password, to exactly that record. `mode` is that of a file made new.
[[nodiscard]] Status save_appdata_file(const FolderLock& held, const std::string& path,
                                       const AppData& data, std::span<const WalletKeys> more,
                                       std::string_view password, unsigned mode);

// Whether the account file at `path` opens with `password`, as loading reads it, to exactly
// `data` followed by `more`. It reads the file in pieces and compares digests of the records, so
// its memory does not grow with the file.
[[nodiscard]] Status file_holds_record(const std::string& path, std::string_view password,
                                       const AppData& data, std::span<const WalletKeys> more = {});

}  // namespace tamzo
