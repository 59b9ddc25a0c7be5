#pragma once

#include <cstdint>
#include <optional>

#include "core/u256.hpp"

// Arithmetic in GF(p), p = 2^255 - 19, specialised for the form of p: five limbs of radix 2^51
// with 128-bit products and the reduction 2^255 = 19. Values are kept partially reduced (each
// limb a little above 2^51 at most); only `fe_to_u256` and the predicates give the canonical
// residue. The hot operations are inline so that the curve formulas compile to straight code.
//
// Secrets: every function runs the same instructions whatever the values (inversion by a fixed
// chain of squarings, reduction by carries and masks). The predicates fe_is_zero, fe_equal and
// fe_is_odd compute their answer the same way, but a branch on that answer is the caller's, for
// public values only; fe_sqrt_ratio branches on whether the ratio is a square and serves the
// decoding of public points.
namespace tamzo {

struct Fe {
    uint64_t v[5];
};

namespace fe_detail {
using u128 = unsigned __int128;
inline constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// One carry pass: limbs below 2^51 + 2^13 afterwards, for any input limbs below 2^64.
inline Fe weak_reduce(const uint64_t l[5]) {
    uint64_t c0 = l[0] >> 51, c1 = l[1] >> 51, c2 = l[2] >> 51, c3 = l[3] >> 51, c4 = l[4] >> 51;
    Fe r;
    r.v[0] = (l[0] & kMask51) + c4 * 19;
    r.v[1] = (l[1] & kMask51) + c0;
    r.v[2] = (l[2] & kMask51) + c1;
    r.v[3] = (l[3] & kMask51) + c2;
    r.v[4] = (l[4] & kMask51) + c3;
    return r;
}

// Carries five 128-bit column sums (each below 2^115) into a partially reduced element.
inline Fe carry_wide(u128 c0, u128 c1, u128 c2, u128 c3, u128 c4) {
    Fe r;
    c1 += static_cast<uint64_t>(c0 >> 51);
    r.v[0] = static_cast<uint64_t>(c0) & kMask51;
    c2 += static_cast<uint64_t>(c1 >> 51);
    r.v[1] = static_cast<uint64_t>(c1) & kMask51;
    c3 += static_cast<uint64_t>(c2 >> 51);
    r.v[2] = static_cast<uint64_t>(c2) & kMask51;
    c4 += static_cast<uint64_t>(c3 >> 51);
    r.v[3] = static_cast<uint64_t>(c3) & kMask51;
    uint64_t carry = static_cast<uint64_t>(c4 >> 51);
    r.v[4] = static_cast<uint64_t>(c4) & kMask51;
    r.v[0] += carry * 19;
    r.v[1] += r.v[0] >> 51;
    r.v[0] &= kMask51;
    return r;
}
}  // namespace fe_detail

inline constexpr Fe kFeZero{{0, 0, 0, 0, 0}};
inline constexpr Fe kFeOne{{1, 0, 0, 0, 0}};

// Any 256-bit value, reduced modulo p (so unreduced inputs such as y in [p, 2^255) are fine).
[[nodiscard]] Fe fe_from_u256(const U256& value);
// The canonical residue in [0, p).
[[nodiscard]] U256 fe_to_u256(const Fe& a);

// a + b without carrying: inputs partially reduced give limbs below 2^53, still valid factors.
[[nodiscard]] inline Fe fe_add(const Fe& a, const Fe& b) {
    return Fe{
        {a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

// a - b for limbs of b below 2^54 (partially reduced values and sums of two of them): 16·p is
// added first so that no limb underflows. The result is partially reduced.
[[nodiscard]] inline Fe fe_sub(const Fe& a, const Fe& b) {
    const uint64_t l[5] = {
        (a.v[0] + 36028797018963664ULL) - b.v[0],  // 16 · (2^51 - 19)
        (a.v[1] + 36028797018963952ULL) - b.v[1],  // 16 · (2^51 - 1)
        (a.v[2] + 36028797018963952ULL) - b.v[2], (a.v[3] + 36028797018963952ULL) - b.v[3],
        (a.v[4] + 36028797018963952ULL) - b.v[4],
    };
    return fe_detail::weak_reduce(l);
}

[[nodiscard]] inline Fe fe_neg(const Fe& a) {
    return fe_sub(kFeZero, a);
}

// a · b for limbs below 2^54.
[[nodiscard]] inline Fe fe_mul(const Fe& a, const Fe& b) {
    using fe_detail::u128;
    const uint64_t b1_19 = b.v[1] * 19, b2_19 = b.v[2] * 19, b3_19 = b.v[3] * 19,
                   b4_19 = b.v[4] * 19;
    u128 c0 = (u128)a.v[0] * b.v[0] + (u128)a.v[4] * b1_19 + (u128)a.v[3] * b2_19 +
              (u128)a.v[2] * b3_19 + (u128)a.v[1] * b4_19;
    u128 c1 = (u128)a.v[1] * b.v[0] + (u128)a.v[0] * b.v[1] + (u128)a.v[4] * b2_19 +
              (u128)a.v[3] * b3_19 + (u128)a.v[2] * b4_19;
    u128 c2 = (u128)a.v[2] * b.v[0] + (u128)a.v[1] * b.v[1] + (u128)a.v[0] * b.v[2] +
              (u128)a.v[4] * b3_19 + (u128)a.v[3] * b4_19;
    u128 c3 = (u128)a.v[3] * b.v[0] + (u128)a.v[2] * b.v[1] + (u128)a.v[1] * b.v[2] +
              (u128)a.v[0] * b.v[3] + (u128)a.v[4] * b4_19;
    u128 c4 = (u128)a.v[4] * b.v[0] + (u128)a.v[3] * b.v[1] + (u128)a.v[2] * b.v[2] +
              (u128)a.v[1] * b.v[3] + (u128)a.v[0] * b.v[4];
    return fe_detail::carry_wide(c0, c1, c2, c3, c4);
}

// a² for limbs below 2^54.
[[nodiscard]] inline Fe fe_sqr(const Fe& a) {
    using fe_detail::u128;
    const uint64_t a0_2 = a.v[0] * 2, a1_2 = a.v[1] * 2;
    const uint64_t a3_19 = a.v[3] * 19, a4_19 = a.v[4] * 19;
    u128 c0 = (u128)a.v[0] * a.v[0] + (u128)(a.v[1] * 2) * a4_19 + (u128)(a.v[2] * 2) * a3_19;
    u128 c1 = (u128)a0_2 * a.v[1] + (u128)(a.v[2] * 2) * a4_19 + (u128)a.v[3] * a3_19;
    u128 c2 = (u128)a0_2 * a.v[2] + (u128)a.v[1] * a.v[1] + (u128)(a.v[3] * 2) * a4_19;
    u128 c3 = (u128)a0_2 * a.v[3] + (u128)a1_2 * a.v[2] + (u128)a.v[4] * a4_19;
    u128 c4 = (u128)a0_2 * a.v[4] + (u128)a1_2 * a.v[3] + (u128)a.v[2] * a.v[2];
    return fe_detail::carry_wide(c0, c1, c2, c3, c4);
}

// a^(2^n), n >= 1.
[[nodiscard]] inline Fe fe_sqr_n(Fe a, int n) {
    for (int i = 0; i < n; ++i)
        a = fe_sqr(a);
    return a;
}

// Selects b when flag is 1 and a when it is 0, without a branch.
[[nodiscard]] inline Fe fe_select(const Fe& a, const Fe& b, uint64_t flag) {
    const uint64_t mask = 0 - flag;
    Fe r;
    for (int i = 0; i < 5; ++i)
        r.v[i] = a.v[i] ^ ((a.v[i] ^ b.v[i]) & mask);
    return r;
}

// a^(p-2) = 1/a for a != 0; 0 for a = 0.
[[nodiscard]] Fe fe_invert(const Fe& a);
// a^((p-5)/8), the core of the square root and of the ratio root.
[[nodiscard]] Fe fe_pow22523(const Fe& a);
// Some x with w·x² = u when u/w is a square (w != 0), else nothing; which of the two roots
// comes back is not fixed.
[[nodiscard]] std::optional<Fe> fe_sqrt_ratio(const Fe& u, const Fe& w);

[[nodiscard]] bool fe_is_zero(const Fe& a);
[[nodiscard]] bool fe_equal(const Fe& a, const Fe& b);
// The lowest bit of the canonical residue.
[[nodiscard]] bool fe_is_odd(const Fe& a);

}  // namespace tamzo
