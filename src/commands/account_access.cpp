/*
 * Translates what the store reports into the failures the commands print, and gives the commands
 * their ways into the account. A command that only reads gets the data alone, a longer one keeps
 * the typed password beside it, and a change runs as a callback inside change_account.
 */
#include "src/commands/account_access.hpp"

namespace tamzo {

Failure in_words(const StoreFailure& failure) {
    switch (failure.problem()) {
        case StoreProblem::Failed:
            return failure.failure();
        case StoreProblem::Busy:
            return Failure::other(
                "Another tamzo-client run is changing the account; try again once it has "
                "finished.");
        case StoreProblem::NoAccount:
            return Failure::other("Account is not created yet.");
        case StoreProblem::WrongPassword:
            return Failure::custom(FailureKind::PermissionDenied, "password");
        case StoreProblem::PasswordChanged:
            return Failure::custom(
                FailureKind::PermissionDenied,
                "The account password was changed by another run meanwhile; nothing was written.");
        case StoreProblem::EmptyAccount:
            return empty_appdata();
    }
    // Reached only by a value that none of the cases names; without a default, a compiler can warn
    // when a new problem is left out.
    return failure.failure();
}

Failure empty_appdata() {
    return Failure::other("empty appdata");
}

Result<AppData> read_initialised_account() {
    auto typed = prompt_account_password();
    if (!typed)
        return std::unexpected(typed.error());
    auto data = in_words(read_account(*typed));
    // A failed read skips the emptiness test and is returned unchanged below.
    if (data && data->is_empty())
        return std::unexpected(empty_appdata());
    return data;
}

Result<TypedAccount> open_account() {
    auto typed = prompt_account_password();
    if (!typed)
        return std::unexpected(typed.error());
    auto data = in_words(read_account(*typed));
    if (!data)
        return std::unexpected(data.error());
    // An empty account counts as success here, so callers test is_empty() themselves: creating an
    // account needs it empty, fetching nodes needs it filled.
    return TypedAccount{std::move(*typed), std::move(*data)};
}

Status change_initialised_account(const TypedPassword& typed, const AccountChange& change) {
    return in_words(change_account(typed, [&](AppData& data) -> Status {
        if (data.is_empty())
            return std::unexpected(empty_appdata());
        return change(data);
    }));
}

}  // namespace tamzo
