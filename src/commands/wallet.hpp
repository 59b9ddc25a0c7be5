#pragma once

#include <cstdint>
#include <string>

#include "src/base/failure.hpp"

// The `wallet` commands.
namespace tamzo {

[[nodiscard]] Status list_wallets();
[[nodiscard]] Status add_more_wallets(uint64_t count);
[[nodiscard]] Status show_private_key(const std::string& wallet);

}  // namespace tamzo
