#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "core/coin_set.hpp"
#include "core/failure.hpp"
#include "core/u256.hpp"

// Coin orders (the worth of a coin for the wallet that mined it) and their symbols.
namespace tamzo {

// Leading zero bits of hash_values([coin, wallet]): 0 to 256.
[[nodiscard]] uint64_t coin_order(const U256& coin, const U256& wallet);
// A coin lies in a wallet's range when their top 128 bits are equal.
[[nodiscard]] Result<void> validate_coin(const U256& coin, const U256& wallet);
[[nodiscard]] std::string coin_symbol(uint64_t order);
[[nodiscard]] Result<uint64_t> coin_order_from_symbol(std::string_view text);

// What a node reports about one coin.
struct CoinInfo {
    U256 owner;
    uint64_t order = 0;
    uint64_t counter = 0;
};

// Coins by order: the answer of a node's coin listing and the content of the mining cache.
using CoinMap = std::map<uint64_t, CoinSet>;

// Strict readers of whole texts: exactly one JSON value of the right shape, optionally
// surrounded by white space. A failure is Unreadable, its detail saying what was wrong.
[[nodiscard]] Result<CoinMap> parse_coin_map(std::string_view text);
[[nodiscard]] Result<CoinInfo> parse_coin_info(std::string_view text);
// The same reader with every text going through the JSON reader: parse_coin_map's way for a text
// its scanner of the common form gives up on. Declared here so that tests can hold the two
// against each other.
[[nodiscard]] Result<CoinMap> parse_coin_map_in_full(std::string_view text);
// Compact JSON: {"ORDER":["HEX",...],...}.
[[nodiscard]] std::string dump_coin_map(const CoinMap& map);

}  // namespace tamzo
