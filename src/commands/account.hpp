#pragma once

#include "src/base/failure.hpp"

// The `account` commands: the first password, a new password, the seed, the phrase, dropping.
namespace tamzo {

[[nodiscard]] Status set_first_password();
[[nodiscard]] Status change_password();
[[nodiscard]] Status new_random_account();
[[nodiscard]] Status new_account_from_phrase();
[[nodiscard]] Status show_phrase();
[[nodiscard]] Status drop_account();

}  // namespace tamzo
