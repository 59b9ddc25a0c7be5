#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/failure.hpp"
#include "core/secret.hpp"
#include "core/seed.hpp"
#include "src/platform/files.hpp"
#include "src/store/appdata.hpp"
#include "src/store/folder_lock.hpp"

// The door to the account. It is read one way: the password is typed, then the file is opened
// with it. It is changed one way: the password is typed with no lock held, then the data folder's
// lock is taken, the record is read afresh, changed and saved, and only then is the lock let go.
// Only the holder of the lock can write the file, so several runs on one home never undo each
// other's changes.
namespace tamzo {

// Whether the account file exists now, with no lock held. Resolving its path creates the data
// folder on the way, even when the answer is no.
[[nodiscard]] Result<bool> account_exists();

// The account file as it stood before a password was asked for it. When the typed password no
// longer opens the file but opened this one, another run changed the password in between, and
// the failure says so instead of calling the password wrong.
class SeenAccount {
  public:
    // What the file is now: which file it is (device, number, size, times) and the bytes of its
    // first and last blocks, which tell whether a password opened it. The file is not kept open
    // across the password prompt, and its size costs nothing here. Nothing is kept when there is
    // no file.
    [[nodiscard]] static SeenAccount now();

    // Whether `file` is still the one seen, unchanged.
    [[nodiscard]] bool is_file(const platform::InputFile& file) const;
    // Whether the password turns the first and last blocks seen into the two ends of an account
    // text: what a password that opened the file does, and noise almost never.
    [[nodiscard]] bool opens_with(std::string_view password) const;

  private:
    struct Look {
        platform::FileIdentity identity;
        std::array<char, 16> first;
        std::array<char, 16> last;
        bool operator==(const Look&) const = default;
    };
    [[nodiscard]] static std::optional<Look> look_at(const platform::InputFile& file);

    std::optional<Look> look_;
};

// A password typed for the account, and the file it was typed for.
struct TypedPassword {
    Secret password;
    SeenAccount seen;
};

// Prints "Password: " and reads the account's password; no lock is held.
[[nodiscard]] Result<TypedPassword> prompt_account_password();

// The record in the account file as it stands now, opened with the typed password. A reader
// needs no lock: a new file replaces the old one whole.
[[nodiscard]] Result<AppData> read_account(const TypedPassword& typed);

// A typed password, and the account it opened as it stood then.
struct TypedAccount {
    TypedPassword typed;
    AppData data;
};

// The data folder's lock for the account, held while the account is re-read, changed and saved.
// Writing the account file takes one: no code can write it without holding the lock.
class AccountLock {
  public:
    [[nodiscard]] static Result<AccountLock> acquire();

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] Result<bool> account_exists() const;
    // read_account, under the lock.
    [[nodiscard]] Result<AppData> read(const TypedPassword& typed) const;
    // Replaces the account file with `data`, followed by the wallets `more` as if add_wallets had
    // appended them (held as numbers, they take a fifth of the memory they take in the record),
    // encrypted with `password`. The old file stays whole until the new one reads back as
    // written.
    [[nodiscard]] Status save(const AppData& data, std::string_view password,
                              std::span<const WalletKeys> more = {}) const;

  private:
    AccountLock(FolderLock lock, std::string path)
        : lock_(std::move(lock)), path_(std::move(path)) {}
    FolderLock lock_;
    std::string path_;
};

// A change of the record: true when the record is to be saved, false when the file is to stay as
// it was (there is nothing to change, and the command says why). A failure leaves the file too.
using AccountChange = std::function<Result<bool>(AppData&)>;

// The account changed as one step under the lock: read afresh with the typed password, changed by
// `change` and saved with the same password. Returns what `change` returned; its failure is
// passed on as it is.
[[nodiscard]] Result<bool> change_account(const TypedPassword& typed, const AccountChange& change);

// Appends `count` wallets to the account, which `account` read as it stood when its password was
// typed, and which must not be empty. The wallets are derived with no lock held, which may take
// minutes; under the lock the record is read afresh and they are appended to it. When another
// run changed its wallets meanwhile, what is still missing is derived with the lock let go, and
// the record looked at again.
[[nodiscard]] Status append_wallets(TypedAccount account, uint64_t count);

// Under the lock, with the typed password: removes the account file (through a symbolic link,
// the file it points to; the link stays); false when there was no account file left to remove. A
// file that the password decrypts to text is removed even when that text is no record: the
// password is confirmed, and dropping is the way out of a damaged file.
[[nodiscard]] Result<bool> remove_account(const TypedPassword& typed);

}  // namespace tamzo
