#pragma once

#include <optional>
#include <string>

#include "src/base/failure.hpp"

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

[[nodiscard]] Status show_balance(const BalanceArgs& args);
[[nodiscard]] Status send_coin(const SendArgs& args);
[[nodiscard]] Status split_coin(const CoinArgs& args);
[[nodiscard]] Status merge_coins(const CoinArgs& args);

}  // namespace tamzo
