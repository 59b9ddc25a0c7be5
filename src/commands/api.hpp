#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/u256.hpp"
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

// The address that is to receive coins (`api send -a`, `mining -a`). Unlike the lenient hex
// reading of stored values, it must be exactly 64 hexadecimal digits: one character too many or
// a pasted tail would otherwise send the coins to another address without a word.
[[nodiscard]] Result<U256> read_receiving_address(std::string_view text);

}  // namespace tamzo
