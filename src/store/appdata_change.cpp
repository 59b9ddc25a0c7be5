// The door to the account: its one reader, and its writes under the data folder's lock.
#include "src/store/appdata_change.hpp"

#include <algorithm>
#include <array>

#include "core/wipe.hpp"
#include "src/base/console.hpp"
#include "src/base/files.hpp"
#include "src/platform/process.hpp"
#include "src/store/appdata_file.hpp"
#include "src/store/appdata_json.hpp"
#include "src/store/derived_wallets.hpp"

namespace tamzo {

namespace {

// The file holds the seed and every private key.
constexpr unsigned kAccountFileMode = 0600;

// The one reader of the account file, with or without the lock.
Result<AppData> open_account_file(const std::string& path, const TypedPassword& typed) {
    auto file = platform::InputFile::open(path);
    if (!file)
        return fail(FailureKind::NoAccount);
    auto data = read_appdata_file(*file, typed.password.view());
    if (!data && data.error().kind != FailureKind::NoAccount && !typed.seen.is_file(*file) &&
        typed.seen.opens_with(typed.password.view())) {
        return fail(FailureKind::PasswordChanged);
    }
    return data;
}

// Whether `password` decrypts the file at `path` to text, whatever the text then says.
bool decrypts_to_text_at(const std::string& path, std::string_view password) {
    auto file = platform::InputFile::open(path);
    return file && file_decrypts_to_text(*file, password);
}

// The lock, and the record read afresh under it; the record goes before the lock.
struct LockedAccount {
    AccountLock lock;
    AppData data;
};

// Whether a run like this one, with the same limits, can append `count` wallets to an account of
// `held` (deriving them, then reading the account under the lock and saving it with them) and
// then open the account it leaves, counting `held_now` bytes that this run holds now and a later
// one would not. An account that no run could open again would be lost to every command, so a
// count past that is refused before any work.
bool room_for_more_wallets(uint64_t held, uint64_t count, std::span<const std::string> validators,
                           uint64_t held_now) {
    // Far beyond any memory, and small enough that the sums below cannot overflow.
    constexpr uint64_t kMost = uint64_t{1} << 48;
    if (held > kMost || count > kMost)
        return false;
    const uint64_t reopen = bytes_to_open(held + count, validators);
    // The derived wallets, the record read under the lock, and what the save takes beside them:
    // the new wallets sorted by address to find repeats (an index and a sort's buffer) and a bit
    // a wallet for those written.
    const uint64_t append = count * sizeof(WalletKeys) + bytes_to_open(held, validators) +
                            count * 2 * sizeof(size_t) + (held + count) / 8;
    return std::max(reopen, append) <= platform::memory_room() + held_now;
}

Result<LockedAccount> lock_and_read(const TypedPassword& typed) {
    return AccountLock::acquire().and_then([&](AccountLock&& lock) {
        return lock.read(typed).transform([&](AppData&& data) {
            return LockedAccount{std::move(lock), std::move(data)};
        });
    });
}

}  // namespace

Result<bool> account_exists() {
    return resolve_user_path(kAppDataPath).and_then(file_exists);
}

namespace {

// JSON's blanks, as the reader skips them.
constexpr std::string_view kBlanks = " \n\r\t";

// A character that the account text never holds raw: JSON escapes every control character in
// its strings, and only blanks stand between its tokens.
bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 && kBlanks.find(c) == std::string_view::npos;
}

// Whether the file's first and last blocks, decrypted with `password`, begin and end a record's
// text: '{' after any blanks, '}' before any blanks and the zero padding, and no other control
// character in either. Noise passes with a chance of about one in two million.
bool ends_open_with(const std::array<char, 16>& first, const std::array<char, 16>& last,
                    std::string_view password) {
    std::array<char, 32> plain{};
    auto decrypted = [&](const std::array<char, 16>& block, size_t at) {
        return decrypt_block(block.data(), plain.data() + at, password);
    };
    if (!decrypted(first, 0) || !decrypted(last, 16)) {
        wipe(plain.data(), plain.size());
        return false;
    }
    std::string_view head(plain.data(), 16);
    std::string_view tail(plain.data() + 16, 16);
    while (tail.ends_with('\0'))
        tail.remove_suffix(1);
    const size_t opening = head.find_first_not_of(kBlanks);
    const size_t closing = tail.find_last_not_of(kBlanks);
    const bool opens = opening != std::string_view::npos && head[opening] == '{' &&
                       std::none_of(head.begin(), head.end(), is_control);
    const bool closes = closing != std::string_view::npos && tail[closing] == '}' &&
                        std::none_of(tail.begin(), tail.end(), is_control);
    wipe(plain.data(), plain.size());
    return opens && closes;
}

}  // namespace

std::optional<SeenAccount::Look> SeenAccount::look_at(const platform::InputFile& file) {
    auto identity = file.identity();
    auto size = file.size();
    if (!identity || !size || *size < 16)
        return std::nullopt;
    Look look{.identity = *identity, .first = {}, .last = {}};
    auto first = file.read_at(0, look.first);
    auto last = file.read_at(*size - 16, look.last);
    if (!first || *first != 16 || !last || *last != 16)
        return std::nullopt;
    return look;
}

SeenAccount SeenAccount::now() {
    SeenAccount seen;
    // Only a hint for a later failure: no path or no file simply keeps nothing, and nothing is
    // created on the way.
    if (auto path = expand_user_path(kAppDataPath)) {
        if (auto file = platform::InputFile::open(*path))
            seen.look_ = look_at(*file);
    }
    return seen;
}

bool SeenAccount::is_file(const platform::InputFile& file) const {
    return look_ && look_at(file) == look_;
}

bool SeenAccount::opens_with(std::string_view password) const {
    return look_ && ends_open_with(look_->first, look_->last, password);
}

Result<TypedPassword> prompt_account_password() {
    SeenAccount seen = SeenAccount::now();
    auto password = prompt_password();
    if (!password)
        return std::unexpected(password.error());
    return TypedPassword{std::move(*password), std::move(seen)};
}

Result<AppData> read_account(const TypedPassword& typed) {
    return resolve_user_path(kAppDataPath).and_then([&](const std::string& path) {
        return open_account_file(path, typed);
    });
}

Result<AccountLock> AccountLock::acquire() {
    return resolve_user_path(kAppDataPath).and_then([](std::string&& path) {
        return FolderLock::acquire(folder_of(path)).transform([&](FolderLock&& lock) {
            return AccountLock(std::move(lock), std::move(path));
        });
    });
}

Result<bool> AccountLock::account_exists() const {
    return file_exists(path_);
}

Result<AppData> AccountLock::read(const TypedPassword& typed) const {
    return open_account_file(path_, typed);
}

Status AccountLock::save(const AppData& data, std::string_view password,
                         std::span<const WalletKeys> more) const {
    return save_appdata_file(lock_, path_, data, more, password, kAccountFileMode);
}

Result<bool> change_account(const TypedPassword& typed, const AccountChange& change) {
    return lock_and_read(typed).and_then([&](LockedAccount&& locked) -> Result<bool> {
        auto changed = change(locked.data);
        if (!changed || !*changed)
            return changed;
        return locked.lock.save(locked.data, typed.password.view()).transform([] { return true; });
    });
}

Status append_wallets(TypedAccount account, uint64_t count) {
    const TypedPassword& typed = account.typed;
    const uint64_t first_held = account.data.wallets_seq.size();
    const std::vector<std::string> nodes = account.data.validators;
    U256 first_seed = account.data.seed;
    {
        // The record is read afresh under the lock; this copy goes now, wiped, so that what this
        // process may still take is measured without it.
        AppData as_typed = std::move(account.data);
    }
    if (!room_for_more_wallets(first_held, count, nodes, 0)) {
        wipe(&first_seed, sizeof first_seed);
        return std::unexpected(no_room_for_wallets(count));
    }
    auto wallets = DerivedWallets::reserve(first_seed, first_held, count);
    wipe(&first_seed, sizeof first_seed);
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
                return fail(FailureKind::EmptyAccount);
            held = data.wallets_seq.size();
            // Another run added wallets meanwhile: the account grows past what was weighed. What
            // this run holds now, the derived wallets and the record, a later run does not.
            if (held > first_held &&
                !room_for_more_wallets(
                    held, count, data.validators,
                    count * sizeof(WalletKeys) + bytes_to_open(held, data.validators))) {
                return std::unexpected(no_room_for_wallets(count));
            }
            if (wallets->holds(data.seed, held, count))
                return locked->lock.save(data, typed.password.view(),
                                         wallets->wallets(held, count));
            seed = data.seed;
        }
        // Another run changed the wallets meanwhile: what is missing is derived with the lock
        // let go.
        wallets->start_at(seed, held);
        wipe(&seed, sizeof seed);
    }
}

Result<bool> remove_account(const TypedPassword& typed) {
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
    return platform::remove_file(*target).transform([] { return true; });
}

}  // namespace tamzo
