/*
 * Arguments travel in these structs as the text that was typed; the handlers parse it themselves
 * and return a failed parse as their Status.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/base/failure.hpp"

// The `tool` commands: the core's primitives, without an account.
namespace tamzo {

struct KeyArgs {
    std::string key;
};

struct GenWalletsArgs {
    std::string seed;
    uint64_t count = 10;
    // How many wallets are passed over before the first one printed.
    uint64_t offset = 0;
};

struct HashArgs {
    std::vector<std::string> msg;
};

struct SignArgs {
    std::string msg;
    std::string key;
};

struct ExtractPublicArgs {
    std::string msg;
    // r and s in one run of hex, with s starting at position 64.
    std::string signature;
};

[[nodiscard]] Status tool_gen_key();
[[nodiscard]] Status tool_gen_pair();
[[nodiscard]] Status tool_get_public(const KeyArgs& args);
[[nodiscard]] Status tool_gen_seed();
[[nodiscard]] Status tool_gen_wallets(const GenWalletsArgs& args);
[[nodiscard]] Status tool_hash(const HashArgs& args);
[[nodiscard]] Status tool_build_signature(const SignArgs& args);
[[nodiscard]] Status tool_extract_public(const ExtractPublicArgs& args);

}  // namespace tamzo
