/*
 * Declares the commands that list wallet addresses, append wallets to an existing account and
 * print the private key of one wallet.
 */
#pragma once

#include <cstdint>
#include <string>

#include "src/commands/outcome.hpp"

// The `wallet` commands.
namespace tamzo {

struct MoreWalletsArgs {
    uint64_t count = 10;
};

struct PrivateKeyArgs {
    std::string wallet;
};

[[nodiscard]] Outcome list_wallets();
[[nodiscard]] Outcome add_more_wallets(const MoreWalletsArgs& args);
[[nodiscard]] Outcome show_private_key(const PrivateKeyArgs& args);

}  // namespace tamzo
