#include "core/modarith.hpp"

namespace tamzo {

namespace {

using u128 = unsigned __int128;

// v·2 + in_bit; the bit shifted out through the reference.
U256 shl1(const U256& v, uint64_t in_bit, uint64_t& out_bit) {
    U256 r;
    uint64_t carry = in_bit;
    for (int i = 0; i < 4; ++i) {
        r.limbs[i] = (v.limbs[i] << 1) | carry;
        carry = v.limbs[i] >> 63;
    }
    out_bit = carry;
    return r;
}

}  // namespace

U256 subtract_if_not_below(const U256& v, uint64_t high, const U256& m) {
    bool borrow = false;
    const U256 d = sub_wrap(v, m, &borrow);
    return u256_select(v, d, high | static_cast<uint64_t>(!borrow));
}

U256 add_wrap(const U256& a, const U256& b, bool* carry) {
    U256 r;
    uint64_t c = 0;
    for (int i = 0; i < 4; ++i) {
        u128 t = static_cast<u128>(a.limbs[i]) + b.limbs[i] + c;
        r.limbs[i] = static_cast<uint64_t>(t);
        c = static_cast<uint64_t>(t >> 64);
    }
    if (carry)
        *carry = c != 0;
    return r;
}

U256 sub_wrap(const U256& a, const U256& b, bool* borrow) {
    U256 r;
    uint64_t br = 0;
    for (int i = 0; i < 4; ++i) {
        u128 t = static_cast<u128>(a.limbs[i]) - b.limbs[i] - br;
        r.limbs[i] = static_cast<uint64_t>(t);
        br = static_cast<uint64_t>(t >> 64) & 1;
    }
    if (borrow)
        *borrow = br != 0;
    return r;
}

U256 rem(const U256& v, const U256& m) {
    // Shift and masked subtraction, most significant bit first: the same steps whatever v.
    U256 r;
    for (unsigned i = 256; i-- > 0;) {
        uint64_t overflow = 0;
        r = shl1(r, v.bit(i), overflow);
        // The shifted remainder is below 2m, so one subtraction brings it back below m.
        r = subtract_if_not_below(r, overflow, m);
    }
    return r;
}

}  // namespace tamzo
