#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/base/failure.hpp"

// The `tool` commands: the core's primitives, without an account.
namespace tamzo {

[[nodiscard]] Status tool_gen_key();
[[nodiscard]] Status tool_gen_pair();
[[nodiscard]] Status tool_get_public(const std::string& key);
[[nodiscard]] Status tool_gen_seed();
[[nodiscard]] Status tool_gen_wallets(const std::string& seed, uint64_t count, uint64_t offset);
[[nodiscard]] Status tool_hash(const std::vector<std::string>& msgs);
[[nodiscard]] Status tool_build_signature(const std::string& msg, const std::string& key);
[[nodiscard]] Status tool_extract_public(const std::string& msg, const std::string& signature);

}  // namespace tamzo
