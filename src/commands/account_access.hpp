#pragma once

#include "core/failure.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

// How the commands reach the account.
namespace tamzo {

// Prints "Password: ", reads the password and reads the account with it, for a command that only
// reads keys or nodes: an empty account is its failure (EmptyAccount). The password is wiped
// once it has opened the file.
[[nodiscard]] Result<AppData> read_initialised_account();

// Prints "Password: ", reads the password and reads the account with it, with no lock held: for a
// check made before more is asked, or for work too slow to hold the lock through (asking nodes).
// The change itself then goes through the lock with the same typed password.
[[nodiscard]] Result<TypedAccount> open_account();

// change_account for a command that needs keys or nodes: an empty account fails (EmptyAccount)
// and is left as it is.
[[nodiscard]] Result<bool> change_initialised_account(const TypedPassword& typed,
                                                      const AccountChange& change);

}  // namespace tamzo
