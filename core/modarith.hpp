#pragma once

#include "core/u256.hpp"

// Wrapping 256-bit addition and subtraction, a conditional subtraction, and the remainder by any
// modulus: what the nonce draw needs beyond the curve's own arithmetic. Keys and nonces go
// through the faster core/scalar25519.hpp and core/field25519.hpp.
//
// Secrets: all four run the same steps whatever the values, by masked subtraction; the modulus
// is public.
namespace tamzo {

// The carry or borrow is returned through the pointer if given.
[[nodiscard]] U256 add_wrap(const U256& a, const U256& b, bool* carry = nullptr);
[[nodiscard]] U256 sub_wrap(const U256& a, const U256& b, bool* borrow = nullptr);

// v − m when that does not go below zero, taking a 257th bit `high` of v into account; for
// v < 2m the result is below m.
[[nodiscard]] U256 subtract_if_not_below(const U256& v, uint64_t high, const U256& m);

// v mod m, for any m != 0; the result is fully reduced.
[[nodiscard]] U256 rem(const U256& v, const U256& m);

}  // namespace tamzo
