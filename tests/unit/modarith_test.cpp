/*
 * Checks 256-bit modular arithmetic by algebraic identities on random inputs, by fixed answers,
 * and by edge values around each modulus. Expected values such as m - 1 come from sub_wrap, so
 * they do not depend on the modular functions under test. The random tests reduce their operands
 * with rem where an exact round trip needs values below m, and leave them unreduced where the
 * function must cope with that itself.
 */
#include "core/modarith.hpp"

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "tests/support/modarith.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

const U256 kP = hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED");
const U256 kL = hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
const U256 kMax = hex(std::string(64, 'F'));

TEST(ModArith, DivisionIdentity) {
    // q*d + r == n with r < d, for random n and d of many sizes.
    for (int i = 0; i < 200; ++i) {
        U256 n = random_u256();
        U256 d = random_u256();
        // Clears the limbs above index i % 4, so i = 1 zeroes limbs 3 and 2 and keeps 1 and 0,
        // while i = 3 keeps all four.
        for (int limb = 3; limb > i % 4; --limb)
            d.limbs[limb] = 0;
        if (d.is_zero())
            continue;
        DivMod qr = divmod(n, d);
        EXPECT_LT(qr.remainder, d);
        // For a correct result q*d + r is n itself, which fits in 256 bits, so the wrapping
        // operations lose nothing here.
        EXPECT_EQ(add_wrap(mul_wrap(qr.quotient, d), qr.remainder), n);
        EXPECT_EQ(rem(n, d), qr.remainder);
    }
}

TEST(ModArith, MulModKnownValues) {
    // (2^256 - 1)^2 mod L, computed independently with Python's integers.
    EXPECT_EQ(to_hex(mul_mod(kMax, kMax, kL)),
              "0399411B7C309A3DCEEC73D217F5BE686BED577BC7792E12A652752EE3568CA2");
    // The product 5p needs more than 256 bits, so a product cut to 256 bits would not reduce to
    // zero.
    EXPECT_EQ(mul_mod(kP, from_u64(5), kP), U256{});
    EXPECT_EQ(mul_mod(sub_wrap(kP, from_u64(1)), sub_wrap(kP, from_u64(1)), kP), from_u64(1));
}

TEST(ModArith, AddSubNeg) {
    for (const U256& m : {kP, kL}) {
        for (int i = 0; i < 50; ++i) {
            U256 a = rem(random_u256(), m), b = rem(random_u256(), m);
            // The round trip gives back a itself only because a is already below m.
            EXPECT_EQ(sub_mod(add_mod(a, b, m), b, m), a);
            EXPECT_EQ(add_mod(a, neg_mod(a, m), m), U256{});
        }
        EXPECT_EQ(neg_mod(U256{}, m), U256{});
        EXPECT_EQ(add_mod(sub_wrap(m, from_u64(1)), sub_wrap(m, from_u64(1)), m),
                  sub_wrap(m, from_u64(2)));
    }
}

TEST(ModArith, MaskedReductionsAtTheEdges) {
    // Each masked step has two outcomes (subtract or keep, add back or keep); these values take
    // each of them, for the two moduli and for one near 2^256 where a sum carries out of 256 bits.
    struct Case {
        U256 m;
        U256 max_rem;  // (2^256 − 1) mod m, computed with Python's integers
    };
    const Case cases[] = {
        {kP, from_u64(0x25)},
        {kL, hex("0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEC6EF5BF4737DCF70D6EC31748D98951C")},
        {sub_wrap(U256{}, from_u64(189)), from_u64(0xBC)},
    };
    const U256 one = from_u64(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(to_hex(c.m));
        const U256 top = sub_wrap(c.m, one);
        EXPECT_EQ(add_mod(top, top, c.m), sub_wrap(c.m, from_u64(2)));
        EXPECT_EQ(add_mod(top, one, c.m), U256{});
        EXPECT_EQ(add_mod(top, U256{}, c.m), top);
        EXPECT_EQ(sub_mod(U256{}, one, c.m), top);
        EXPECT_EQ(sub_mod(top, top, c.m), U256{});
        EXPECT_EQ(neg_mod(U256{}, c.m), U256{});
        EXPECT_EQ(neg_mod(one, c.m), top);
        EXPECT_EQ(rem(c.m, c.m), U256{});
        EXPECT_EQ(rem(top, c.m), top);
        EXPECT_EQ(rem(kMax, c.m), c.max_rem);
        // top is -1 modulo m, so its square is 1 and its cube, below, is top again.
        EXPECT_EQ(mul_mod(top, top, c.m), one);
        EXPECT_EQ(mul_mod(kMax, one, c.m), c.max_rem);
        EXPECT_EQ(pow_mod(top, from_u64(3), c.m), top);
    }
}

TEST(ModArith, Inverse) {
    for (const U256& m : {kP, kL}) {
        EXPECT_FALSE(inv_mod(U256{}, m));
        // m is nonzero as a number but zero modulo m, so it has no inverse either.
        EXPECT_FALSE(inv_mod(m, m));
        EXPECT_EQ(inv_mod(from_u64(1), m).value(), from_u64(1));
        for (int i = 0; i < 30; ++i) {
            U256 a = random_u256();  // unreduced on purpose
            auto inverse = inv_mod(a, m);
            ASSERT_TRUE(inverse);
            EXPECT_LT(*inverse, m);
            EXPECT_EQ(mul_mod(a, *inverse, m), from_u64(1));
        }
    }
}

TEST(ModArith, SquareRoot) {
    EXPECT_EQ(sqrt_mod(U256{}, kP).value(), U256{});
    int residues = 0;
    for (int i = 0; i < 60; ++i) {
        U256 x = rem(random_u256(), kP);
        U256 square = mul_mod(x, x, kP);
        auto root = sqrt_mod(square, kP);
        ASSERT_TRUE(root);
        // Both x and p - x are roots of the square, so the squares are compared and not the root
        // with x.
        EXPECT_EQ(mul_mod(*root, *root, kP), square);
        U256 a = rem(random_u256(), kP);
        auto r = sqrt_mod(a, kP);
        EXPECT_EQ(r.has_value(), jacobi(a, kP) == 1);
        if (r) {
            ++residues;
            EXPECT_EQ(mul_mod(*r, *r, kP), a);
        }
    }
    // About half of the nonzero values are residues, so near 30 of 60 are expected; a handful or
    // fewer would mean the branch above was hardly tested.
    EXPECT_GT(residues, 5);
    // 2 is a non-residue modulo p (p = 5 mod 8); -1 is a residue.
    EXPECT_EQ(jacobi(from_u64(2), kP), -1);
    EXPECT_FALSE(sqrt_mod(from_u64(2), kP));
    EXPECT_TRUE(sqrt_mod(sub_wrap(kP, from_u64(1)), kP));
}

}  // namespace
}  // namespace tamzo
