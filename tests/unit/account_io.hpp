#pragma once

#include <string_view>

#include "core/secret.hpp"
#include "core/seed.hpp"
#include "src/commands/account_access.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"
#include "tests/support/appdata.hpp"

// The account file read and written in tests as the program does it: through the one reader, and
// through the folder lock's holder (tests/support's, since the benchmarks write it so too).
namespace tamzo::test {

// A password as if it had just been typed, with nothing seen of the file before.
inline TypedPassword typed(std::string_view password) {
    return TypedPassword{Secret(password), SeenAccount()};
}

inline Result<AppData> load_account(std::string_view password) {
    return read_account(typed(password));
}

}  // namespace tamzo::test
