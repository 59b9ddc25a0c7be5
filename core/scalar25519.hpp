#pragma once

#include "core/u256.hpp"

// Arithmetic modulo the group order L = 2^252 + 27742317777372353535851937790883648493, the
// scalars of private keys, seeds and nonces. Every function here takes secrets and runs the same
// instructions and touches the same memory whatever the values: Montgomery products with a
// masked final subtraction, and inversion by Fermat's little theorem (the exponent L − 2 is
// public). The generic arithmetic of tests/support/modarith.hpp gives the same residues and
// serves as the referee in the tests.
namespace tamzo {

// v mod L, for any v.
[[nodiscard]] U256 sc_reduce(const U256& v);
// (a + b) mod L, for a, b < L.
[[nodiscard]] U256 sc_add(const U256& a, const U256& b);
// The full 512-bit product a·b reduced modulo L, for any a and b.
[[nodiscard]] U256 sc_mul(const U256& a, const U256& b);
// a^(L−2) mod L: the inverse of a when a mod L is not 0, and 0 when it is (no outcome to test, so
// callers that must refuse a zero test a public consequence of it instead).
[[nodiscard]] U256 sc_invert(const U256& a);

}  // namespace tamzo
