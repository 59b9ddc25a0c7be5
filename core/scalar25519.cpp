#include "core/scalar25519.hpp"

namespace tamzo {

namespace {

using u128 = unsigned __int128;

constexpr U256 kL{{0x5812631A5CF5D3EDULL, 0x14DEF9DEA2F79CD6ULL, 0, 0x1000000000000000ULL}};

// −L⁻¹ mod 2^64. Newton's step x·(2 − L·x) doubles the number of correct low bits, and x = L is
// right to 3 bits since the square of an odd number is 1 modulo 8: five steps give 96 bits.
constexpr uint64_t minus_inverse_of_l() {
    uint64_t x = kL.limbs[0];
    for (int i = 0; i < 5; ++i)
        x *= 2 - kL.limbs[0] * x;
    return 0 - x;
}
constexpr uint64_t kLMinusInverse = minus_inverse_of_l();
static_assert(kL.limbs[0] * kLMinusInverse == ~uint64_t{0}, "L·(−L⁻¹) ≡ −1 (mod 2^64)");

// a − b on 256 bits; the borrow out (1 when a < b) through the reference.
constexpr U256 sub_borrow(const U256& a, const U256& b, uint64_t& borrow) {
    U256 r;
    borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 t = static_cast<u128>(a.limbs[i]) - b.limbs[i] - borrow;
        r.limbs[i] = static_cast<uint64_t>(t);
        borrow = static_cast<uint64_t>(t >> 64) & 1;
    }
    return r;
}

// v − L when v ≥ L, else v, for v < 2L (and so below 2^254: no carry out of the top limb).
constexpr U256 subtract_l_once(const U256& v) {
    uint64_t borrow = 0;
    const U256 d = sub_borrow(v, kL, borrow);
    return u256_select(d, v, borrow);
}

// 2^512 mod L, the factor that takes a value into Montgomery form: 1 doubled 512 times.
constexpr U256 r_squared() {
    U256 v = from_u64(1);
    for (int i = 0; i < 512; ++i) {
        for (int j = 3; j > 0; --j)
            v.limbs[j] = (v.limbs[j] << 1) | (v.limbs[j - 1] >> 63);
        v.limbs[0] <<= 1;
        v = subtract_l_once(v);
    }
    return v;
}
constexpr U256 kRSquared = r_squared();

// a·b·2^−256 mod L, fully reduced, for a·b < L·2^256 (one factor below L, the other any value):
// Montgomery's reduction interleaved with the product, one limb of b at a time. The running sum
// stays below a + L < 2^257, five limbs.
U256 mont_mul(const U256& a, const U256& b) {
    uint64_t t[5] = {};
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 acc = static_cast<u128>(a.limbs[j]) * b.limbs[i] + t[j] + carry;
            t[j] = static_cast<uint64_t>(acc);
            carry = static_cast<uint64_t>(acc >> 64);
        }
        const u128 top = static_cast<u128>(t[4]) + carry;
        // q·L makes the lowest limb zero, so the division by 2^64 is a shift by one limb.
        const uint64_t q = t[0] * kLMinusInverse;
        u128 acc = static_cast<u128>(q) * kL.limbs[0] + t[0];
        carry = static_cast<uint64_t>(acc >> 64);
        for (int j = 1; j < 4; ++j) {
            acc = static_cast<u128>(q) * kL.limbs[j] + t[j] + carry;
            t[j - 1] = static_cast<uint64_t>(acc);
            carry = static_cast<uint64_t>(acc >> 64);
        }
        acc = static_cast<u128>(static_cast<uint64_t>(top)) + carry;
        t[3] = static_cast<uint64_t>(acc);
        t[4] = static_cast<uint64_t>(top >> 64) + static_cast<uint64_t>(acc >> 64);
    }
    // Now t < 2L, so t[4] is 0 and one masked subtraction reduces it.
    return subtract_l_once(U256{{t[0], t[1], t[2], t[3]}});
}

// a·2^256 mod L for any a: since 2^512 mod L is below L, the product is in range.
U256 to_montgomery(const U256& a) {
    return mont_mul(a, kRSquared);
}

}  // namespace

U256 sc_reduce(const U256& v) {
    return mont_mul(to_montgomery(v), from_u64(1));
}

U256 sc_add(const U256& a, const U256& b) {
    U256 sum;
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 t = static_cast<u128>(a.limbs[i]) + b.limbs[i] + carry;
        sum.limbs[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    return subtract_l_once(sum);  // a + b < 2L < 2^254
}

U256 sc_mul(const U256& a, const U256& b) {
    // (a·2^256 mod L)·b·2^−256 = a·b; the first factor is below L, so b may be any value.
    return mont_mul(to_montgomery(a), b);
}

U256 sc_invert(const U256& a) {
    // a^(L−2) in Montgomery form, four exponent bits at a time from the top. The exponent is
    // public, so its digits may choose branches and table entries.
    constexpr U256 kExponent{{kL.limbs[0] - 2, kL.limbs[1], kL.limbs[2], kL.limbs[3]}};
    U256 powers[16];  // a^i·2^256 mod L
    powers[0] = to_montgomery(from_u64(1));
    powers[1] = to_montgomery(a);
    for (int i = 2; i < 16; ++i)
        powers[i] = mont_mul(powers[i - 1], powers[1]);
    U256 x = powers[0];
    for (int digit = 63; digit >= 0; --digit) {
        for (int i = 0; i < 4; ++i)
            x = mont_mul(x, x);
        const unsigned d = (kExponent.limbs[digit / 16] >> (4 * (digit % 16))) & 15;
        if (d != 0)
            x = mont_mul(x, powers[d]);
    }
    return mont_mul(x, from_u64(1));
}

}  // namespace tamzo
