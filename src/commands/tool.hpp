/*
 * Declares commands that work on their arguments or on fresh random values alone. The argument
 * structs carry numbers such as keys and messages as typed text, and the handlers parse them, so
 * bad text comes back as a failed Outcome.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/commands/outcome.hpp"

// The `tool` commands: the core's primitives, without an account.
namespace tamzo {

struct KeyArgs {
    std::string key;
};

struct GenWalletsArgs {
    std::string seed;
    uint64_t count = 10;
    // Wallets passed over before the first printed one; `count` is not reduced by it.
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
    // r followed directly by s, which starts at character 64, as tool_build_signature prints them.
    std::string signature;
};

[[nodiscard]] Outcome tool_gen_key();
[[nodiscard]] Outcome tool_gen_pair();
[[nodiscard]] Outcome tool_get_public(const KeyArgs& args);
[[nodiscard]] Outcome tool_gen_seed();
[[nodiscard]] Outcome tool_gen_wallets(const GenWalletsArgs& args);
[[nodiscard]] Outcome tool_hash(const HashArgs& args);
[[nodiscard]] Outcome tool_build_signature(const SignArgs& args);
[[nodiscard]] Outcome tool_extract_public(const ExtractPublicArgs& args);

}  // namespace tamzo
