#include "tests/support/modarith.hpp"

namespace tamzo {

namespace {

using u128 = unsigned __int128;

U256 shr1(const U256& v) {
    U256 r;
    for (int i = 0; i < 4; ++i)
        r.limbs[i] = (v.limbs[i] >> 1) | (i < 3 ? v.limbs[i + 1] << 63 : 0);
    return r;
}

}  // namespace

U256 mul_wrap(const U256& a, const U256& b) {
    U256 product;
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        for (int j = 0; i + j < 4; ++j) {
            u128 t = static_cast<u128>(a.limbs[i]) * b.limbs[j] + product.limbs[i + j] + carry;
            product.limbs[i + j] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
    }
    return product;
}

DivMod divmod(const U256& n, const U256& d) {
    DivMod out;
    for (int i = 255; i >= 0; --i) {
        bool overflow = false;
        // remainder·2 + the next bit of n; the bit doubled out is the 257th.
        out.remainder = add_wrap(out.remainder, out.remainder, &overflow);
        out.remainder.limbs[0] |= n.bit(static_cast<unsigned>(i));
        if (overflow || out.remainder >= d) {
            out.remainder = sub_wrap(out.remainder, d);
            out.quotient.limbs[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
    return out;
}

U256 add_mod(const U256& a, const U256& b, const U256& m) {
    bool carry = false;
    const U256 sum = add_wrap(a, b, &carry);
    return subtract_if_not_below(sum, carry, m);
}

U256 sub_mod(const U256& a, const U256& b, const U256& m) {
    bool borrow = false;
    const U256 diff = sub_wrap(a, b, &borrow);
    return u256_select(diff, add_wrap(diff, m), borrow);
}

U256 neg_mod(const U256& a, const U256& m) {
    // m − a, folded to 0 for a = 0 (where m − 0 = m is not a residue).
    return subtract_if_not_below(sub_wrap(m, a), 0, m);
}

U256 mul_mod(const U256& a, const U256& b, const U256& m) {
    // Double and add along b's bits, adding a or zero by mask: the same steps whatever a and b.
    const U256 a_reduced = rem(a, m);
    U256 result;
    for (unsigned i = 256; i-- > 0;) {
        result = add_mod(result, result, m);
        result = add_mod(result, u256_select(U256{}, a_reduced, b.bit(i)), m);
    }
    return result;
}

U256 pow_mod(const U256& base, const U256& exponent, const U256& m) {
    U256 result = rem(from_u64(1), m);
    U256 b = rem(base, m);
    for (unsigned i = bit_length(exponent); i-- > 0;) {
        result = mul_mod(result, result, m);
        if (exponent.bit(i))
            result = mul_mod(result, b, m);
    }
    return result;
}

Result<U256> inv_mod(const U256& a, const U256& m) {
    // Extended Euclid on (a, m); the coefficient of a wraps modulo 2^256 and a "negative"
    // final value (one not below m) is brought back by adding m.
    U256 r0 = m, r1 = rem(a, m);
    U256 t0{}, t1 = from_u64(1);
    if (r1.is_zero())
        return fail(FailureKind::NoInverse);
    while (!r1.is_zero()) {
        DivMod qr = divmod(r0, r1);
        U256 t2 = sub_wrap(t0, mul_wrap(qr.quotient, t1));
        r0 = r1;
        r1 = qr.remainder;
        t0 = t1;
        t1 = t2;
    }
    if (r0 != from_u64(1))
        return fail(FailureKind::NoInverse);
    if (t0 >= m)
        t0 = add_wrap(t0, m);
    return t0;
}

int jacobi(const U256& a_in, const U256& n_in) {
    U256 a = rem(a_in, n_in), n = n_in;
    int result = 1;
    while (!a.is_zero()) {
        unsigned twos = 0;
        while (!a.bit(0)) {
            a = shr1(a);
            ++twos;
        }
        uint64_t n_mod8 = n.limbs[0] & 7;
        if ((twos & 1) && (n_mod8 == 3 || n_mod8 == 5))
            result = -result;
        // Quadratic reciprocity: the sign flips when both are 3 modulo 4.
        if ((a.limbs[0] & 3) == 3 && (n.limbs[0] & 3) == 3)
            result = -result;
        U256 next_a = rem(n, a);
        n = a;
        a = next_a;
    }
    return n == from_u64(1) ? result : 0;
}

Result<U256> sqrt_mod(const U256& a_in, const U256& m) {
    U256 a = rem(a_in, m);
    if (a.is_zero())
        return a;
    if (jacobi(a, m) != 1)
        return fail(FailureKind::NoSquareRoot);
    const U256 one = from_u64(1);
    if ((m.limbs[0] & 3) == 3) {
        return pow_mod(a, shr1(shr1(add_wrap(m, one))), m);
    }
    // Tonelli-Shanks: m - 1 = q * 2^s with q odd.
    U256 q = sub_wrap(m, one);
    unsigned s = 0;
    while (!q.bit(0)) {
        q = shr1(q);
        ++s;
    }
    U256 z = from_u64(2);
    while (jacobi(z, m) != -1)
        z = add_wrap(z, from_u64(3));
    U256 c = pow_mod(z, q, m);
    U256 x = pow_mod(a, shr1(add_wrap(q, one)), m);
    U256 t = pow_mod(a, q, m);
    unsigned e = s;
    while (t != one) {
        unsigned i = 0;
        for (U256 t2 = t; t2 != one; t2 = mul_mod(t2, t2, m))
            ++i;
        U256 b = c;
        for (unsigned j = 0; j + i + 1 < e; ++j)
            b = mul_mod(b, b, m);
        x = mul_mod(x, b, m);
        c = mul_mod(b, b, m);
        t = mul_mod(t, c, m);
        e = i;
    }
    return x;
}

}  // namespace tamzo
