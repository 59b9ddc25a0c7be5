#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/failure.hpp"
#include "src/base/wipe.hpp"
#include "src/store/appdata.hpp"
#include "src/store/folder_lock.hpp"

// Changes of the account that several runs on one home can make at once without undoing each
// other: the password is typed with no lock held, then the data folder's lock is taken, the
// record is read afresh, changed and saved, and only then is the lock released.
namespace tamzo {

// The refusal of a command that needs an account when there is no account file.
inline constexpr const char* kAccountMissing = "Account does not exist yet.";

// The failure of a change whose password another run replaced while this one was asking for it.
inline constexpr const char* kPasswordChangedMessage =
    "The account password was changed by another run meanwhile; nothing was written.";

// Whether the account file exists now, with no lock held. Resolving its path creates the data
// folder on the way, even when the answer is no.
[[nodiscard]] Result<bool> account_exists();

// The account file as it stood before a password was asked for it. When the typed password no
// longer opens the file under the lock but opened this one, another run changed the password in
// between, and the failure says so instead of calling the password wrong.
class SeenAccount {
  public:
    // The file's bytes now; nothing is kept when there is no file to read.
    [[nodiscard]] static SeenAccount now();
    [[nodiscard]] bool opens_with(std::string_view password) const;

  private:
    std::optional<std::string> file_;
};

// A password typed for a change, and the file it was typed for.
struct TypedPassword {
    WipedString password;
    SeenAccount seen;
};

// Prints "Password: " and reads the password; no lock is held.
[[nodiscard]] Result<TypedPassword> prompt_password_for_change();

// The record in the account file at `path`, opened with `password`; `seen` tells a password
// changed meanwhile by another run from a wrong one. A reader needs no lock: a new file
// replaces the old one whole.
[[nodiscard]] Result<AppData> load_account(const std::string& path, std::string_view password,
                                           const SeenAccount& seen);

// A password typed for a change, and the account it opened as it stood then.
struct TypedAccount {
    TypedPassword typed;
    AppData data;
};

// Prints "Password: ", reads the password and opens the account with it, with no lock held: for
// a check made before more is asked, or for work too slow to hold the lock through (asking
// nodes). The change itself then goes through change_appdata with the same typed password.
[[nodiscard]] Result<TypedAccount> prompt_and_read_account();

// The data folder's lock for the account, held while the account is re-read, changed and saved.
class AccountLock {
  public:
    [[nodiscard]] static Result<AccountLock> acquire();

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] Result<bool> account_exists() const;
    // load_account of the locked account file.
    [[nodiscard]] Result<AppData> load(std::string_view password, const SeenAccount& seen) const;
    // Whether `password` decrypts the locked account file to text.
    [[nodiscard]] bool opens_as_text(std::string_view password) const;

  private:
    AccountLock(FolderLock lock, std::string path)
        : lock_(std::move(lock)), path_(std::move(path)) {}
    FolderLock lock_;
    std::string path_;
};

// A change of the record: it returns the line to print once the record is saved (an empty one
// prints nothing); a refusal or a failure leaves the file as it was.
using AppDataChange = std::function<Result<std::string>(AppData&)>;

// Asks for the password, then under the lock: reads the record afresh, refuses an empty one
// with empty_appdata(), applies `change` to it and saves it with the same password.
[[nodiscard]] Status change_appdata(const AppDataChange& change);

// As change_appdata, for a password typed already.
[[nodiscard]] Status change_appdata(const TypedPassword& typed, const AppDataChange& change);

// As change_appdata, but an empty record is handed to `change` too.
[[nodiscard]] Status change_any_appdata(const TypedPassword& typed, const AppDataChange& change);

// Appends `count` wallets to the account, which `account` read as it stood when its password was
// typed, and which must not be empty. The wallets are derived with no lock held, which may take
// minutes; under the lock the record is read afresh and they are appended to it. When another
// run changed its wallets meanwhile, what is still missing is derived with the lock let go, and
// the record looked at again.
[[nodiscard]] Status append_wallets(TypedAccount account, uint64_t count);

// Under the lock, with the typed password: removes the account file (through a symbolic link,
// the file it points to; the link stays). Refused when there is no account any more. A file that
// the password decrypts to text is removed even when that text is no record: the password is
// confirmed, and dropping is the way out of a damaged file.
[[nodiscard]] Status remove_account(const TypedPassword& typed);

}  // namespace tamzo
