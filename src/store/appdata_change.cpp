// The door to the account: its one reader, and its writes under the data folder's lock.
#include "src/store/appdata_change.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>

#include "src/base/console.hpp"
#include "src/base/files.hpp"
#include "src/store/appdata_file.hpp"
#include "src/store/derived_wallets.hpp"

namespace tamzo {

namespace {

// The file holds the seed and every private key.
constexpr unsigned kAccountFileMode = 0600;

// The one reader of the account file, with or without the lock.
StoreResult<AppData> open_account_file(const std::string& path, const TypedPassword& typed) {
    auto file = read_file(path);
    if (!file)
        return std::unexpected(StoreProblem::NoAccount);
    auto data = decrypt_appdata(*file, typed.password.view());
    if (!data && typed.seen.opens_with(typed.password.view()))
        return std::unexpected(StoreProblem::PasswordChanged);
    return data;
}

// Whether `password` decrypts the file at `path` to text, whatever the text then says.
bool decrypts_to_text_at(const std::string& path, std::string_view password) {
    auto file = read_file(path);
    return file && decrypts_to_text(*file, password);
}

// The lock, and the record read afresh under it; the record goes before the lock.
struct LockedAccount {
    AccountLock lock;
    AppData data;
};

StoreResult<LockedAccount> lock_and_read(const TypedPassword& typed) {
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    auto data = lock->read(typed);
    if (!data)
        return std::unexpected(data.error());
    return LockedAccount{std::move(*lock), std::move(*data)};
}

}  // namespace

Result<bool> account_exists() {
    auto path = resolve_user_path(kAppDataPath);
    if (!path)
        return std::unexpected(path.error());
    return file_exists(*path);
}

SeenAccount SeenAccount::now() {
    SeenAccount seen;
    // Only a hint for a later failure: no path or no file simply keeps nothing, and nothing is
    // created on the way.
    if (auto path = expand_user_path(kAppDataPath))
        seen.fd_ = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    return seen;
}

SeenAccount& SeenAccount::operator=(SeenAccount&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SeenAccount::~SeenAccount() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool SeenAccount::opens_with(std::string_view password) const {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        return false;
    auto file = read_whole_file(fd_);
    return file && decrypt_appdata(*file, password).has_value();
}

Result<TypedPassword> prompt_account_password() {
    SeenAccount seen = SeenAccount::now();
    auto password = prompt_password();
    if (!password)
        return std::unexpected(password.error());
    return TypedPassword{std::move(*password), std::move(seen)};
}

StoreResult<AppData> read_account(const TypedPassword& typed) {
    auto path = resolve_user_path(kAppDataPath);
    if (!path)
        return std::unexpected(path.error());
    return open_account_file(*path, typed);
}

StoreResult<AccountLock> AccountLock::acquire() {
    auto path = resolve_user_path(kAppDataPath);
    if (!path)
        return std::unexpected(path.error());
    auto lock = FolderLock::acquire(folder_of(*path));
    if (!lock)
        return std::unexpected(lock.error());
    return AccountLock(std::move(*lock), std::move(*path));
}

Result<bool> AccountLock::account_exists() const {
    return file_exists(path_);
}

StoreResult<AppData> AccountLock::read(const TypedPassword& typed) const {
    return open_account_file(path_, typed);
}

StoreStatus AccountLock::save(const AppData& data, std::string_view password,
                              std::span<const WalletKeys> more) const {
    return save_appdata_file(lock_, path_, data, more, password, kAccountFileMode);
}

StoreStatus change_account(const TypedPassword& typed, const AccountChange& change) {
    auto locked = lock_and_read(typed);
    if (!locked)
        return std::unexpected(locked.error());
    if (auto changed = change(locked->data); !changed)
        return std::unexpected(changed.error());
    return locked->lock.save(locked->data, typed.password.view());
}

StoreStatus append_wallets(TypedAccount account, uint64_t count) {
    const TypedPassword& typed = account.typed;
    auto wallets =
        DerivedWallets::reserve(account.data.seed, account.data.wallets_seq.size(), count);
    {
        // The record is read afresh under the lock; this copy goes now, wiped.
        AppData as_typed = std::move(account.data);
    }
    if (!wallets)
        return std::unexpected(wallets.error());
    while (true) {
        wallets->derive_until(wallets->first() + count);
        U256 seed;
        uint64_t held = 0;
        {
            auto locked = lock_and_read(typed);
            if (!locked)
                return std::unexpected(locked.error());
            const AppData& data = locked->data;
            if (data.is_empty())
                return std::unexpected(StoreProblem::EmptyAccount);
            held = data.wallets_seq.size();
            if (wallets->holds(data.seed, held, count))
                return locked->lock.save(data, typed.password.view(),
                                         wallets->wallets(held, count));
            seed = data.seed;
        }
        // Another run changed the wallets meanwhile: what is missing is derived with the lock
        // let go.
        wallets->start_at(seed, held);
        OPENSSL_cleanse(&seed, sizeof seed);
    }
}

StoreResult<bool> remove_account(const TypedPassword& typed) {
    // Deleted under the lock, so that no run that read the account before can write it back.
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    auto data = lock->read(typed);
    if (!data && !decrypts_to_text_at(lock->path(), typed.password.view()))
        return std::unexpected(data.error());
    auto exists = lock->account_exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists)
        return false;
    // Through a link the account itself goes and the link stays, so that the next account is
    // made where the user keeps it.
    auto target = final_link_target(lock->path());
    if (!target)
        return std::unexpected(target.error());
    if (::unlink(target->c_str()) != 0)
        return std::unexpected(Failure::from_errno(errno));
    return true;
}

}  // namespace tamzo
