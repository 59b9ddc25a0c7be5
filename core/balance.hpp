#pragma once

#include <string>

#include "core/coin.hpp"
#include "core/failure.hpp"

// The total worth of a coin map and its printed form: a coin of order k is worth 2^k base units,
// and the unit letter U stands for 1024^(U - A) of them.
namespace tamzo {

// The sum over the map of count * 2^order, rounded once to the nearest double (ties to even):
// exact even where the sum does not fit 128 bits; infinity past the double range.
[[nodiscard]] double total_worth(const CoinMap& map);

// Divides by 1024 once per letter above A, one multiplication by 2^-10 at a time (so very small
// results sink through the subnormal range). Units below A are refused (InvalidUnit).
[[nodiscard]] Result<double> in_unit(double total, char32_t unit);

// Plain decimal with the fewest significant digits that read back as the same double: no
// exponent, no trailing zeros, no point for a whole number; "inf" for infinity.
[[nodiscard]] std::string plain_decimal(double value);

// The line of the total form of the balance: "<value> <unit>", the unit escaped like any text
// from outside.
[[nodiscard]] Result<std::string> balance_total_line(const CoinMap& map, char32_t unit);

}  // namespace tamzo
