#pragma once

#include "src/commands/outcome.hpp"

// The command handlers, one file per command group; each group's header holds the values its
// commands take (their Args). The `account` commands: the password, a new account, the phrase,
// dropping everything.
namespace tamzo {

struct PasswordArgs {
    bool new_ = false;  // --new (a C++ keyword, hence the underscore)
    bool change = false;
};

struct NewAccountArgs {
    bool random = false;
    bool existing = false;
};

[[nodiscard]] Outcome manage_password(const PasswordArgs& args);
[[nodiscard]] Outcome create_account(const NewAccountArgs& args);
[[nodiscard]] Outcome show_phrase();
[[nodiscard]] Outcome drop_account();

}  // namespace tamzo
