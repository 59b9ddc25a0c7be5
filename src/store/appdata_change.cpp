// Read-modify-write of the account under the data folder's lock.
#include "src/store/appdata_change.hpp"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>

#include "src/base/console.hpp"
#include "src/base/files.hpp"
#include "src/base/output.hpp"
#include "src/store/appdata_file.hpp"
#include "src/store/derived_wallets.hpp"

namespace tamzo {

Result<bool> account_exists() {
    auto path = resolve_user_path(kAppDataPath);
    if (!path)
        return std::unexpected(path.error());
    return file_exists(*path);
}

SeenAccount SeenAccount::now() {
    SeenAccount seen;
    // Only a hint for a later failure: no path, no file, no read or no memory for it simply
    // keeps nothing, and nothing is created on the way.
    try {
        if (auto path = expand_user_path(kAppDataPath)) {
            if (auto file = read_file(*path))
                seen.file_ = std::move(*file);
        }
    } catch (const std::bad_alloc&) {
        seen.file_.reset();
    }
    return seen;
}

bool SeenAccount::opens_with(std::string_view password) const {
    return file_ && decrypt_appdata(*file_, password).has_value();
}

Result<TypedPassword> prompt_password_for_change() {
    SeenAccount seen = SeenAccount::now();
    auto password = prompt_password();
    if (!password)
        return std::unexpected(password.error());
    return TypedPassword{WipedString(std::move(*password)), std::move(seen)};
}

Result<AccountLock> AccountLock::acquire() {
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

Result<AppData> AccountLock::load(std::string_view password, const SeenAccount& seen) const {
    return load_account(path_, password, seen);
}

bool AccountLock::opens_as_text(std::string_view password) const {
    auto opens = or_out_of_memory([&]() -> Result<bool> {
        auto file = read_file(path_);
        return file && decrypts_to_text(*file, password);
    });
    return opens && *opens;
}

Result<AppData> load_account(const std::string& path, std::string_view password,
                             const SeenAccount& seen) {
    return or_out_of_memory([&]() -> Result<AppData> {
        auto file = read_file(path);
        if (!file)
            return std::unexpected(account_not_created());
        auto data = decrypt_appdata(*file, password);
        if (!data && seen.opens_with(password)) {
            return std::unexpected(
                Failure::custom(FailureKind::PermissionDenied, kPasswordChangedMessage));
        }
        return data;
    });
}

Result<TypedAccount> prompt_and_read_account() {
    auto typed = prompt_password_for_change();
    if (!typed)
        return std::unexpected(typed.error());
    auto path = resolve_user_path(kAppDataPath);
    if (!path)
        return std::unexpected(path.error());
    auto data = load_account(*path, typed->password.get(), typed->seen);
    if (!data)
        return std::unexpected(data.error());
    return TypedAccount{std::move(*typed), std::move(*data)};
}

Status change_appdata(const AppDataChange& change) {
    auto typed = prompt_password_for_change();
    if (!typed)
        return std::unexpected(typed.error());
    return change_appdata(*typed, change);
}

Status change_appdata(const TypedPassword& typed, const AppDataChange& change) {
    return change_any_appdata(typed, [&](AppData& data) -> Result<std::string> {
        if (data.is_empty())
            return std::unexpected(empty_appdata());
        return change(data);
    });
}

namespace {

// Under the lock: the account as it stands now, opened with the typed password, for `use`.
Status with_locked_account(const TypedPassword& typed,
                           const std::function<Status(const AccountLock&, AppData&)>& use) {
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    auto data = lock->load(typed.password.get(), typed.seen);
    if (!data)
        return std::unexpected(data.error());
    return use(*lock, *data);
}

// Under the lock: `use` of the account file, once the typed password is confirmed for it. A
// record that does not read is no obstacle here as long as the password decrypts the file to
// text.
Status with_locked_account_file(const TypedPassword& typed,
                                const std::function<Status(const AccountLock&)>& use) {
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    auto data = lock->load(typed.password.get(), typed.seen);
    if (!data && !lock->opens_as_text(typed.password.get()))
        return std::unexpected(data.error());
    return use(*lock);
}

}  // namespace

Status change_any_appdata(const TypedPassword& typed, const AppDataChange& change) {
    return or_out_of_memory([&] {
        return with_locked_account(typed, [&](const AccountLock&, AppData& data) -> Status {
            auto reply = change(data);
            if (!reply)
                return std::unexpected(reply.error());
            if (auto saved = data.save(typed.password.get()); !saved)
                return saved;
            if (!reply->empty())
                print_line(*reply);
            return {};
        });
    });
}

Status append_wallets(TypedAccount account, uint64_t count) {
    const TypedPassword& typed = account.typed;
    return or_out_of_memory([&]() -> Status {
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
                auto lock = AccountLock::acquire();
                if (!lock)
                    return std::unexpected(lock.error());
                auto data = lock->load(typed.password.get(), typed.seen);
                if (!data)
                    return std::unexpected(data.error());
                if (data->is_empty())
                    return std::unexpected(empty_appdata());
                held = data->wallets_seq.size();
                if (wallets->holds(data->seed, held, count))
                    return data->save(typed.password.get(), wallets->wallets(held, count));
                seed = data->seed;
            }
            // Another run changed the wallets meanwhile: what is missing is derived with the lock
            // let go.
            wallets->start_at(seed, held);
            OPENSSL_cleanse(&seed, sizeof seed);
        }
    });
}

Status remove_account(const TypedPassword& typed) {
    // Deleted under the lock, so that no run that read the account before can write it back.
    return or_out_of_memory([&] {
        return with_locked_account_file(typed, [](const AccountLock& lock) -> Status {
            auto exists = lock.account_exists();
            if (!exists)
                return std::unexpected(exists.error());
            if (!*exists)
                return refuse(kAccountMissing);
            // Through a link the account itself goes and the link stays, so that the next account
            // is made where the user keeps it.
            auto target = final_link_target(lock.path());
            if (!target)
                return std::unexpected(target.error());
            if (::unlink(target->c_str()) != 0)
                return std::unexpected(Failure::from_errno(errno));
            return {};
        });
    });
}

}  // namespace tamzo
