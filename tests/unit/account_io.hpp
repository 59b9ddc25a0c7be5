#pragma once

#include <span>
#include <string_view>

#include "core/secret.hpp"
#include "core/seed.hpp"
#include "src/commands/account_access.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

// The account file read and written in tests as the program does it: through the one reader, and
// through the folder lock's holder.
namespace tamzo::test {

// A password as if it had just been typed, with nothing seen of the file before.
inline TypedPassword typed(std::string_view password) {
    return TypedPassword{Secret(password), SeenAccount()};
}

inline Result<AppData> load_account(std::string_view password) {
    return (read_account(typed(password)));
}

inline Status save_account(const AppData& data, std::string_view password,
                           std::span<const WalletKeys> more = {}) {
    auto lock = (AccountLock::acquire());
    if (!lock)
        return std::unexpected(lock.error());
    return (lock->save(data, password, more));
}

}  // namespace tamzo::test
