#pragma once

#include <type_traits>
#include <utility>

#include "src/base/failure.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"
#include "src/store/store_failure.hpp"

// How the commands reach the account, and the words in which they tell what the store reports.
namespace tamzo {

// The sentence of a store's failure; one it passed on says itself what went wrong.
[[nodiscard]] Failure in_words(const StoreFailure& failure);

template <class T>
[[nodiscard]] Result<T> in_words(StoreResult<T> result) {
    if (!result)
        return std::unexpected(in_words(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// The failure of a command that needs keys or nodes when the account has no seed yet.
[[nodiscard]] Failure empty_appdata();

// Prints "Password: ", reads the password and reads the account with it, for a command that only
// reads keys or nodes: an empty account is its failure. The password is wiped once it has opened
// the file.
[[nodiscard]] Result<AppData> read_initialised_account();

// Prints "Password: ", reads the password and reads the account with it, with no lock held: for a
// check made before more is asked, or for work too slow to hold the lock through (asking nodes).
// The change itself then goes through the lock with the same typed password.
[[nodiscard]] Result<TypedAccount> open_account();

// change_account for a command that needs keys or nodes: an empty account is refused with
// empty_appdata() and left as it is.
[[nodiscard]] Status change_initialised_account(const TypedPassword& typed,
                                                const AccountChange& change);

}  // namespace tamzo
