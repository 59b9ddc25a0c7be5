/*
 * Chains the password prompt, the account read and the emptiness check, so that the first failure
 * skips the later steps and reaches the caller. Reads start with the prompt; a change takes a
 * password typed earlier.
 */
#include "src/commands/account_access.hpp"

namespace tamzo {

Result<AppData> read_initialised_account() {
    return prompt_account_password()
        .and_then([](const TypedPassword& typed) { return read_account(typed); })
        .and_then([](AppData&& data) -> Result<AppData> {
            if (data.is_empty())
                return fail(FailureKind::EmptyAccount);
            return std::move(data);
        });
}

Result<TypedAccount> open_account() {
    return prompt_account_password().and_then([](TypedPassword&& typed) {
        return read_account(typed).transform([&](AppData&& data) {
            // The read is nested so that the password is still in scope here; it is moved only
            // after read_account has used it.
            return TypedAccount{std::move(typed), std::move(data)};
        });
    });
}

Result<bool> change_initialised_account(const TypedPassword& typed, const AccountChange& change) {
    return change_account(typed, [&](AppData& data) -> Result<bool> {
        // Tested on the record handed over for the change, not on an earlier read, so `change`
        // does not run on an empty account.
        if (data.is_empty())
            return fail(FailureKind::EmptyAccount);
        return change(data);
    });
}

}  // namespace tamzo
