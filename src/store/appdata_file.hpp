#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "core/seed.hpp"
#include "src/base/files.hpp"
#include "src/platform/files.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_json.hpp"
#include "src/store/folder_lock.hpp"

// The account record's JSON text and its encrypted file form: AES-128 in ECB mode over the
// compact JSON text, zero-padded to whole blocks, keyed with the password's first 16 bytes.
namespace tamzo {

// Where an account file's bytes come from: the file itself, or bytes already in memory.
class Ciphertext {
  public:
    virtual ~Ciphertext() = default;
    [[nodiscard]] virtual size_t size() const = 0;
    // Up to `room` bytes at `out`, 0 at the end.
    [[nodiscard]] virtual Result<size_t> read(char* out, size_t room) = 0;
    [[nodiscard]] virtual Status rewind() = 0;
};

// The account file's bytes of `data` followed by `appended`, encrypted with `password`, handed
// to `put` a chunk at a time; returns how many bytes were put.
[[nodiscard]] Result<size_t> write_encrypted(const AppData& data, const Appended& appended,
                                             std::string_view password, const ContentPut& put);
// The bytes back to the record: a wrong password (the blocks decrypt to bytes that are not
// UTF-8) is WrongPassword; a corrupt length is BadAccountLength, a JSON fault CorruptAccount; a
// source that cannot be read is NoAccount.
[[nodiscard]] Result<AppData> read_appdata(Ciphertext& source, std::string_view password);
// Whether the password turns the bytes into text: the test that tells a wrong password from a
// right one, whatever the text then says.
[[nodiscard]] bool ciphertext_decrypts_to_text(Ciphertext& source, std::string_view password);
// Whether the file at `path` opens with `password`, as loading reads it, to a record with the
// digest `expected`; AccountNotReadBack when it does not.
[[nodiscard]] Status reads_back_as(const std::string& path, std::string_view password,
                                   const RecordDigest& expected);

// read_appdata and ciphertext_decrypts_to_text for an open account file, read from its start a
// chunk at a time: neither its bytes nor its text are ever whole in memory, and the record takes
// less than the file.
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

}  // namespace tamzo
