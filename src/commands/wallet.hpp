/*
 * Declares the wallet commands and their arguments; each command reports through a Status, and
 * adding wallets defaults to ten.
 */
#pragma once

#include <cstdint>
#include <string>

#include "src/base/failure.hpp"

// The `wallet` commands.
namespace tamzo {

struct MoreWalletsArgs {
    uint64_t count = 10;
};

struct PrivateKeyArgs {
    std::string wallet;
};

[[nodiscard]] Status list_wallets();
[[nodiscard]] Status add_more_wallets(const MoreWalletsArgs& args);
[[nodiscard]] Status show_private_key(const PrivateKeyArgs& args);

}  // namespace tamzo
