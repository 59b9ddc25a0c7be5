#pragma once

#include <optional>
#include <string>

#include "src/commands/outcome.hpp"

// The `api` commands: balance, send, split and merge.
namespace tamzo {

struct BalanceArgs {
    std::string wallet;
    bool coins = false;
    bool detailed = false;
    std::optional<char32_t> unit;
};

struct SendArgs {
    std::string wallet;
    std::string address;
    std::string coin;
    std::optional<std::string> fee;
};

// Split and merge: the wallet, the coin's symbol and the fee's.
struct CoinArgs {
    std::string wallet;
    std::string coin;
    std::optional<std::string> fee;
};

[[nodiscard]] Outcome show_balance(const BalanceArgs& args);
[[nodiscard]] Outcome send_coin(const SendArgs& args);
[[nodiscard]] Outcome split_coin(const CoinArgs& args);
[[nodiscard]] Outcome merge_coins(const CoinArgs& args);

}  // namespace tamzo
