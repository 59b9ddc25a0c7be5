#pragma once

#include <expected>

#include "core/failure.hpp"
#include "core/modarith.hpp"
#include "core/u256.hpp"

// The generic, bit-at-a-time modular arithmetic for any odd modulus, on top of core/modarith.hpp:
// the referee that the tests hold core/scalar25519.hpp and core/field25519.hpp against. Results
// are always fully reduced.
//
// Secrets: add_mod, sub_mod, neg_mod, mul_mod and pow_mod (in its base) run the same steps
// whatever the values, by masked subtraction, as the curve code they referee must; the modulus
// and pow_mod's exponent are public. mul_wrap runs in fixed steps too. divmod, inv_mod
// (extended Euclid), jacobi and sqrt_mod branch on their values and are for public values only.
namespace tamzo {

struct DivMod {
    U256 quotient;
    U256 remainder;
};

// The low 256 bits of the product.
[[nodiscard]] U256 mul_wrap(const U256& a, const U256& b);
[[nodiscard]] DivMod divmod(const U256& n, const U256& d);  // d != 0; variable time

[[nodiscard]] U256 add_mod(const U256& a, const U256& b, const U256& m);  // a, b < m
[[nodiscard]] U256 sub_mod(const U256& a, const U256& b, const U256& m);  // a, b < m
[[nodiscard]] U256 neg_mod(const U256& a, const U256& m);                 // a < m
[[nodiscard]] U256 mul_mod(const U256& a, const U256& b, const U256& m);  // any a, b
// Square and multiply: the steps follow the bits of the (public) exponent alone.
[[nodiscard]] U256 pow_mod(const U256& base, const U256& exponent, const U256& m);
// Extended Euclid, variable time.
[[nodiscard]] Result<U256> inv_mod(const U256& a, const U256& m);
// The Jacobi symbol (a/n) for odd n: -1, 0 or 1.
[[nodiscard]] int jacobi(const U256& a, const U256& n);
// Some root of a modulo the odd prime m; which of the two is unspecified.
[[nodiscard]] Result<U256> sqrt_mod(const U256& a, const U256& m);

}  // namespace tamzo
