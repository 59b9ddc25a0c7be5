#include "core/field25519.hpp"

namespace tamzo {

namespace {

using fe_detail::kMask51;

// sqrt(-1) = 2^((p-1)/4) mod p.
const Fe& sqrt_minus_one() {
    static const Fe value = fe_from_u256(
        from_hex("2B8324804FC1DF0B2B4D00993DFBD7A72F431806AD2FE478C4EE1B274A0EA0B0").value());
    return value;
}

// The canonical limbs (each below 2^51, value below p).
Fe canonical(const Fe& a) {
    Fe r = fe_detail::weak_reduce(a.v);
    // r < 2^255 + small: subtract p once when r >= p, found by the carry out of r + 19.
    uint64_t q = (r.v[0] + 19) >> 51;
    q = (r.v[1] + q) >> 51;
    q = (r.v[2] + q) >> 51;
    q = (r.v[3] + q) >> 51;
    q = (r.v[4] + q) >> 51;
    r.v[0] += 19 * q;
    r.v[1] += r.v[0] >> 51;
    r.v[0] &= kMask51;
    r.v[2] += r.v[1] >> 51;
    r.v[1] &= kMask51;
    r.v[3] += r.v[2] >> 51;
    r.v[2] &= kMask51;
    r.v[4] += r.v[3] >> 51;
    r.v[3] &= kMask51;
    r.v[4] &= kMask51;  // drops the 2^255 that stands for the subtracted p
    return r;
}

// z^(2^250 - 1), the common trunk of the inversion and of the square-root exponent; also
// returns z^11 through the pointer.
Fe pow_2_250_minus_1(const Fe& z, Fe* z11_out) {
    Fe z2 = fe_sqr(z);
    Fe z9 = fe_mul(fe_sqr_n(z2, 2), z);
    Fe z11 = fe_mul(z9, z2);
    Fe z_5_0 = fe_mul(fe_sqr(z11), z9);                 // z^(2^5 - 1)
    Fe z_10_0 = fe_mul(fe_sqr_n(z_5_0, 5), z_5_0);      // z^(2^10 - 1)
    Fe z_20_0 = fe_mul(fe_sqr_n(z_10_0, 10), z_10_0);   // z^(2^20 - 1)
    Fe z_40_0 = fe_mul(fe_sqr_n(z_20_0, 20), z_20_0);   // z^(2^40 - 1)
    Fe z_50_0 = fe_mul(fe_sqr_n(z_40_0, 10), z_10_0);   // z^(2^50 - 1)
    Fe z_100_0 = fe_mul(fe_sqr_n(z_50_0, 50), z_50_0);  // z^(2^100 - 1)
    Fe z_200_0 = fe_mul(fe_sqr_n(z_100_0, 100), z_100_0);
    Fe z_250_0 = fe_mul(fe_sqr_n(z_200_0, 50), z_50_0);
    if (z11_out != nullptr)
        *z11_out = z11;
    return z_250_0;
}

}  // namespace

Fe fe_from_u256(const U256& value) {
    const auto& w = value.limbs;
    const uint64_t l[5] = {
        (w[0] & kMask51) + 19 * (w[3] >> 63),  // 2^255 = 19 (mod p)
        ((w[0] >> 51) | (w[1] << 13)) & kMask51, ((w[1] >> 38) | (w[2] << 26)) & kMask51,
        ((w[2] >> 25) | (w[3] << 39)) & kMask51, (w[3] >> 12) & kMask51,
    };
    return Fe{{l[0], l[1], l[2], l[3], l[4]}};
}

U256 fe_to_u256(const Fe& a) {
    Fe r = canonical(a);
    return U256{{r.v[0] | (r.v[1] << 51), (r.v[1] >> 13) | (r.v[2] << 38),
                 (r.v[2] >> 26) | (r.v[3] << 25), (r.v[3] >> 39) | (r.v[4] << 12)}};
}

Fe fe_invert(const Fe& a) {
    Fe z11;
    Fe t = pow_2_250_minus_1(a, &z11);
    return fe_mul(fe_sqr_n(t, 5), z11);  // a^(2^255 - 21) = a^(p - 2)
}

Fe fe_pow22523(const Fe& a) {
    Fe t = pow_2_250_minus_1(a, nullptr);
    return fe_mul(fe_sqr_n(t, 2), a);  // a^(2^252 - 3) = a^((p - 5) / 8)
}

std::optional<Fe> fe_sqrt_ratio(const Fe& u, const Fe& w) {
    // r = u·w³·(u·w⁷)^((p-5)/8); then w·r² is u or −u when u/w is a square.
    Fe w3 = fe_mul(fe_sqr(w), w);
    Fe w7 = fe_mul(fe_sqr(w3), w);
    Fe r = fe_mul(fe_mul(u, w3), fe_pow22523(fe_mul(u, w7)));
    Fe check = fe_mul(w, fe_sqr(r));
    if (fe_equal(check, u))
        return r;
    if (fe_equal(check, fe_neg(u)))
        return fe_mul(r, sqrt_minus_one());  // (r·√−1)² = −r²
    return std::nullopt;
}

bool fe_is_zero(const Fe& a) {
    Fe r = canonical(a);
    return (r.v[0] | r.v[1] | r.v[2] | r.v[3] | r.v[4]) == 0;
}

bool fe_equal(const Fe& a, const Fe& b) {
    return fe_is_zero(fe_sub(a, b));
}

bool fe_is_odd(const Fe& a) {
    return (canonical(a).v[0] & 1) != 0;
}

}  // namespace tamzo
