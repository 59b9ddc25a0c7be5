/*
 * Checks Ed25519 field and point arithmetic against slow, direct versions of the same formulas,
 * known values, vector files and, where it is built in, libsodium. The literal_* functions work on
 * U256 with generic modular arithmetic and act as the referee for the fast code. Points are
 * projective, so one point has many representations. Comparing whole points or encodings asks
 * whether the point is the same; comparing X, Y or Z directly asks for the exact representation.
 * Inputs deliberately include unreduced numbers and points outside the subgroup that the base
 * point generates.
 */
#include "core/edwards.hpp"

#include <gtest/gtest.h>

#include "core/field25519.hpp"
#include "core/modarith.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "tests/support/curve.hpp"
#include "tests/support/modarith.hpp"
#include "vectors.hpp"
#if defined(TAMZO_SODIUM_REFEREE)
#include <sodium.h>
#endif

namespace tamzo {
namespace {

using test::hex;

// kP is the field prime 2^255 − 19 and kL the order of the base point. kC is 121665/121666 modulo
// kP, the curve constant with its sign turned, which is why the formulas here subtract c·x²·y².
const U256 kP = hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED");
const U256 kL = hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
const U256 kC = hex("2DFC9311D490018C7338BF8688861767FF8FF5B2BEBE27548A14B235ECA6874A");
// Kept as text because it is compared with to_hex output, so a failure prints readable values. The
// base point's x is even, so bit 255 of its encoding is clear.
const std::string kGText = "6666666666666666666666666666666666666666666666666666666666666658";
const std::string k2GText = "2260CDF3092329C21DA25EE8C9A21F5697390F51643851560E5F46AE6AF8A3C9";
const U256 kOne = from_u64(1);

// The sum wraps at 2^256. The sums formed here, such as kP + 1 and kL + kL, stay below that.
U256 plus(const U256& a, const U256& b) {
    return add_wrap(a, b);
}
// y needs only 255 bits, so the top bit of an encoding is free to carry the parity of x.
U256 with_bit255(U256 v) {
    v.limbs[3] |= uint64_t{1} << 63;
    return v;
}

// --- The literal algorithms, on the generic modular arithmetic: the referee of the fast code. --

Point literal_add(const Point& a, const Point& b) {
    // E is the product of the two Z, so the formula needs no division. It also holds for equal
    // points and for the neutral element, and literal_scalar_mul relies on this when it doubles
    // with literal_add(q, q).
    auto mul = [](const U256& x, const U256& y) { return mul_mod(x, y, kP); };
    auto addm = [](const U256& x, const U256& y) { return add_mod(x, y, kP); };
    U256 A = mul(a.X, b.X), B = mul(a.Y, b.Y), E = mul(a.Z, b.Z), F = mul(E, E);
    U256 D = mul(kC, mul(A, B));
    U256 FpD = addm(F, D), FmD = sub_mod(F, D, kP);
    return Point{mul(mul(E, FpD), addm(mul(a.X, b.Y), mul(a.Y, b.X))), mul(mul(E, FmD), addm(A, B)),
                 mul(FpD, FmD)};
}

// Doubles and adds from the lowest bit up. For k = 5 (binary 101) it adds P, skips 2P and adds 4P.
// The scalar is used as it stands, without reduction modulo kL, and k = 0 skips the loop and
// returns the neutral element.
Point literal_scalar_mul(const U256& k, const Point& p) {
    Point r{U256{}, kOne, kOne}, q = p;
    for (unsigned i = 0; i < bit_length(k); ++i) {
        if (k.bit(i))
            r = literal_add(r, q);
        q = literal_add(q, q);
    }
    return r;
}

// Divides by Z to get the affine x and y, then puts the lowest bit of x into bit 255. This works
// because the reduced y is below 2^255. Z must not be zero modulo kP, as it has no inverse then.
U256 literal_encode(const Point& p) {
    U256 z = inv_mod(p.Z, kP).value();
    U256 x = mul_mod(p.X, z, kP), y = mul_mod(p.Y, z, kP);
    y.limbs[3] |= (x.limbs[0] & 1) << 63;
    return y;
}

U256 encode(const Point& p) {
    return encode_point(p).value();
}

// A uniformly random point of the whole curve (small-order part included), from random y.
Point random_curve_point() {
    // About half of the values of y have an x on the curve, so a few tries are normally enough.
    for (;;) {
        auto p = decode_point(random_u256());
        if (p)
            return *p;
    }
}

// --- Field arithmetic against the generic modular arithmetic. ---

TEST(Field25519, AgreesWithGenericArithmetic) {
    // Besides 0, 1 and p − 1, these are numbers that are not reduced: p, p + 1, 2^255 − 1, 2^255
    // and 2^256 − 1. The conversion has to accept any 256-bit value and yield its residue.
    const U256 edges[] = {U256{},
                          kOne,
                          sub_wrap(kP, kOne),
                          kP,
                          plus(kP, kOne),
                          hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
                          with_bit255(U256{}),
                          hex(std::string(64, 'F'))};
    std::vector<U256> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < 200; ++i)
        values.push_back(random_u256());
    for (size_t i = 0; i < values.size(); ++i) {
        const U256& a = values[i];
        // With 208 values, stepping by 7 uses each one once as b, since 7 and 208 share no factor.
        // A value never meets its own index: 6i + 3 is odd and cannot be a multiple of 208.
        const U256& b = values[(i * 7 + 3) % values.size()];
        const U256 ra = rem(a, kP), rb = rem(b, kP);
        const Fe fa = fe_from_u256(a), fb = fe_from_u256(b);
        SCOPED_TRACE(to_hex(a) + " " + to_hex(b));
        ASSERT_EQ(fe_to_u256(fa), ra);
        EXPECT_EQ(fe_to_u256(fe_mul(fa, fb)), mul_mod(a, b, kP));
        EXPECT_EQ(fe_to_u256(fe_sqr(fa)), mul_mod(a, a, kP));
        EXPECT_EQ(fe_to_u256(fe_add(fa, fb)), add_mod(ra, rb, kP));
        EXPECT_EQ(fe_to_u256(fe_sub(fa, fb)), sub_mod(ra, rb, kP));
        EXPECT_EQ(fe_to_u256(fe_neg(fa)), neg_mod(ra, kP));
        // Unreduced sums as factors, as the point formulas use them.
        const Fe sum = fe_add(fe_add(fa, fb), fe_add(fa, fa));
        // The sum stands for 3a + b. The reference reduces after each addition, while the Fe side
        // is multiplied just as fe_add left it.
        const U256 rsum = add_mod(add_mod(ra, rb, kP), add_mod(ra, ra, kP), kP);
        EXPECT_EQ(fe_to_u256(fe_mul(sum, sum)), mul_mod(rsum, rsum, kP));
        EXPECT_EQ(fe_to_u256(fe_sqr(sum)), mul_mod(rsum, rsum, kP));
        EXPECT_EQ(fe_to_u256(fe_sub(fe_add(fa, fb), sum)), sub_mod(add_mod(ra, rb, kP), rsum, kP));
        // Both questions are about the residue, not the stored number: p counts as zero, and as
        // even although p itself is odd.
        EXPECT_EQ(fe_is_zero(fa), ra.is_zero());
        EXPECT_EQ(fe_is_odd(fa), ra.bit(0));
        if (!ra.is_zero()) {
            EXPECT_EQ(fe_to_u256(fe_invert(fa)), inv_mod(a, kP).value());
        }
    }
    // Zero has no inverse, and fe_invert answers zero instead of failing. The loop above leaves
    // this case out because inv_mod has no value to compare with.
    EXPECT_TRUE(fe_is_zero(fe_invert(kFeZero)));
}

TEST(Field25519, SquareRootOfRatio) {
    for (int i = 0; i < 40; ++i) {
        const U256 u = rem(random_u256(), kP), w = rem(random_u256(), kP);
        if (w.is_zero())
            continue;
        const U256 ratio = mul_mod(u, inv_mod(w, kP).value(), kP);
        auto root = fe_sqrt_ratio(fe_from_u256(u), fe_from_u256(w));
        // About half of all ratios are squares, so random input reaches both outcomes.
        ASSERT_EQ(root.has_value(), sqrt_mod(ratio, kP).has_value());
        if (root) {
            // r and −r are both roots and the two implementations may choose differently, so the
            // root is squared instead of being compared with the one from sqrt_mod.
            EXPECT_EQ(mul_mod(fe_to_u256(*root), fe_to_u256(*root), kP), ratio);
        }
    }
    // −1 is a square here; its root is √−1.
    auto root = fe_sqrt_ratio(fe_neg(kFeOne), kFeOne);
    ASSERT_TRUE(root);
    EXPECT_EQ(fe_to_u256(fe_sqr(*root)), sub_wrap(kP, kOne));
    EXPECT_EQ(fe_to_u256(fe_sqrt_ratio(kFeZero, kFeOne).value()), U256{});
}

// --- The curve. ---

TEST(Edwards, CurveRecord) {
    const EdwardsCurve& curve = ed25519();
    EXPECT_EQ(curve.p, kP);
    EXPECT_EQ(curve.L, kL);
    EXPECT_EQ(curve.cofactor, 8u);
    // c = 121665/121666 and Gy = 4/5.
    EXPECT_EQ(curve.c, mul_mod(from_u64(121665), inv_mod(from_u64(121666), kP).value(), kP));
    EXPECT_EQ(curve.gy, mul_mod(from_u64(4), inv_mod(from_u64(5), kP).value(), kP));
    // G lies on −x² + y² = 1 − c·x²·y².
    const U256 x2 = mul_mod(curve.gx, curve.gx, kP), y2 = mul_mod(curve.gy, curve.gy, kP);
    EXPECT_EQ(sub_mod(y2, x2, kP), sub_mod(kOne, mul_mod(curve.c, mul_mod(x2, y2, kP), kP), kP));
    EXPECT_EQ(base_point(), (Point{curve.gx, curve.gy, kOne}));
    // Equality of points does not depend on the representation, so the comparison above would also
    // accept a scaled one. This line asks for Z = 1 itself.
    EXPECT_EQ(base_point().Z, kOne);
}

TEST(Edwards, WorkedValues) {
    const Point g = base_point();
    EXPECT_EQ(to_hex(encode(g)), kGText);
    // The neutral element is (0, 1): y = 1 with an even x encodes as the number 1.
    EXPECT_EQ(to_hex(encode(neutral_point())), to_hex(kOne));
    EXPECT_EQ(to_hex(encode(point_add(g, g))), k2GText);
    EXPECT_EQ(to_hex(encode(scalar_mul(from_u64(2), g))), k2GText);
    // 0, L and 2L all give the neutral element, through the general multiplication as well as
    // through the one for the base point.
    for (const U256& zero_multiple : {U256{}, kL, plus(kL, kL)}) {
        EXPECT_EQ(encode(scalar_mul(zero_multiple, g)), kOne);
        EXPECT_EQ(encode(base_mul(zero_multiple)), kOne);
    }
    EXPECT_EQ(to_hex(encode(scalar_mul(plus(kL, kOne), g))), kGText);
    EXPECT_EQ(to_hex(encode(base_mul(plus(kL, kOne)))), kGText);
    EXPECT_EQ(encode(point_add(g, point_neg(g))), kOne);
    EXPECT_EQ(point_neg(neutral_point()), neutral_point());
    // Negating x = 0 must store 0 and not p. The comparison of points above cannot tell the two
    // apart.
    EXPECT_EQ(point_neg(neutral_point()).X, U256{});
}

TEST(Edwards, PointAddIsTheLiteralFormula) {
    for (int i = 0; i < 40; ++i) {
        // Every fourth round starts with b equal to a, so that doubling through the addition is
        // covered; i = 0 adds a point to itself.
        Point a = random_curve_point(), b = i % 4 == 0 ? a : random_curve_point();
        if (i % 5 == 1)
            b = scalar_mul(random_u256(), b);  // Z != 1
        const Point got = point_add(a, b), want = literal_add(a, b);
        // Coordinates are compared one by one, which is stricter than comparing points: point_add
        // must return the same scaling as the literal formula, not just the same point.
        EXPECT_EQ(got.X, want.X);
        EXPECT_EQ(got.Y, want.Y);
        EXPECT_EQ(got.Z, want.Z);
    }
}

TEST(Edwards, ScalarMulAgreesWithTheLiteralLadder) {
    // Unreduced scalars of every size and points with a small-order part.
    const U256 scalars[] = {U256{},
                            kOne,
                            from_u64(8),
                            kL,
                            plus(kL, kOne),
                            hex(std::string(64, 'F')),
                            random_u256(),
                            rem(random_u256(), kL),
                            from_u64(random_u64())};
    for (const U256& k : scalars) {
        for (const Point& p : {base_point(), random_curve_point(), random_curve_point()}) {
            SCOPED_TRACE(to_hex(k) + " · " + to_hex(encode(p)));
            const Point want = literal_scalar_mul(k, p);
            const Point got = scalar_mul(k, p);
            EXPECT_EQ(got, want);
            // Encodes each result with its own side's encoder, so encode_point is checked against
            // literal_encode on points with different Z as well.
            EXPECT_EQ(encode(got), literal_encode(want));
        }
        EXPECT_EQ(encode(base_mul(k)), encode(literal_scalar_mul(k, base_point())));
    }
}

TEST(Edwards, BoundedScalarsAndSecretEncoding) {
    // A bound on the scalar's length changes the work, never the result, up to the scalar whose
    // every radix-16 digit carries into the next (2^128 − 1 for a bound of 128 bits).
    const U256 top128 = hex("00000000000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    const U256 scalars128[] = {U256{},
                               kOne,
                               from_u64(8),
                               top128,
                               from_u64(random_u64()),
                               U256{{random_u64(), random_u64(), 0, 0}}};
    for (const U256& k : scalars128) {
        for (const Point& p : {base_point(), random_curve_point()}) {
            SCOPED_TRACE(to_hex(k) + " · " + to_hex(encode(p)));
            // The third argument is the bound in bits. It is a promise about k, which the scalars
            // above keep by having zero in their two upper limbs or by fitting in 64 bits.
            const Point bounded = scalar_mul(k, p, 128);
            EXPECT_EQ(bounded, literal_scalar_mul(k, p));
            EXPECT_EQ(encode_secret_point(bounded), encode(bounded));
        }
    }
    // L lies just above 2^252 and so has 253 bits, which makes this the tightest bound it allows.
    EXPECT_EQ(scalar_mul(kL, base_point(), 253), neutral_point());
    EXPECT_EQ(encode_secret_point(base_mul(from_u64(2))), hex(k2GText));
    EXPECT_EQ(encode_secret_point(neutral_point()), kOne);
    // With Z = 0 encode_secret_point returns zero, whereas encode_point reports ZeroDenominator
    // for the same point.
    EXPECT_EQ(encode_secret_point(Point{kOne, kOne, U256{}}), U256{});
}

TEST(Edwards, ScalarIsNotReducedForPointsOfSmallOrder) {
    // y = 0 gives a point of order 4; L ≡ 1 (mod 4), so L·T = T, not the neutral element.
    const Point t = decode_point(U256{}).value();
    EXPECT_EQ(scalar_mul(kL, t), t);
    // 4·T is neutral and 2·T is not, so the order of T is exactly 4.
    EXPECT_EQ(encode(scalar_mul(from_u64(4), t)), kOne);
    EXPECT_NE(encode(scalar_mul(from_u64(2), t)), kOne);
    // A mixed point: 8·L·P is neutral, L·P generally is not.
    for (int i = 0; i < 8; ++i) {
        // The whole curve has 8·L points, so multiplying by L removes the large part and leaves
        // one of order 1, 2, 4 or 8. A multiplication that first reduced k + L modulo L would lose
        // the L·P term below.
        const Point p = random_curve_point();
        EXPECT_EQ(encode(scalar_mul(from_u64(8), scalar_mul(kL, p))), kOne);
        const U256 k = random_u256();
        // (k + L)·P = k·P + L·P
        EXPECT_EQ(scalar_mul(plus(rem(k, kL), kL), p),
                  point_add(scalar_mul(rem(k, kL), p), scalar_mul(kL, p)));
    }
}

TEST(Edwards, DecodeWorkedValues) {
    EXPECT_EQ(decode_point(from_u64(2)).error().kind, FailureKind::NotOnCurve);
    for (uint64_t y : {3, 4, 5, 6})
        EXPECT_TRUE(decode_point(from_u64(y))) << y;
    const Point neutral = neutral_point();
    // x = 0 has no odd counterpart, so the parity bit asks for something that does not exist.
    // Decoding accepts the value and ignores the bit.
    EXPECT_EQ(decode_point(with_bit255(kOne)).value(), neutral);
    EXPECT_EQ(decode_point(with_bit255(kOne))->X, U256{});
    const Point from_p_plus_1 = decode_point(plus(kP, kOne)).value();
    EXPECT_EQ(from_p_plus_1, neutral);
    EXPECT_EQ(from_p_plus_1.Y, plus(kP, kOne));  // kept unreduced
    EXPECT_EQ(encode(from_p_plus_1), kOne);
    // x = 0 with bit 255 set: the bit comes back cleared.
    const U256 minus_one = sub_wrap(kP, kOne);
    EXPECT_EQ(encode(decode_point(with_bit255(minus_one)).value()), minus_one);
    EXPECT_EQ(encode(decode_point(hex(kGText)).value()), hex(kGText));
    EXPECT_EQ(decode_point(hex(kGText)).value(), base_point());
}

TEST(Edwards, DecodeVectors) {
    for (const auto& record : test::load_vectors("decode_point.json", "decode_point")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const auto& expected = record["expected"];
        auto point = decode_point(hex(record["input"]["value"]));
        ASSERT_EQ(point.has_value(), expected["ok"].get<bool>());
        if (!point)
            continue;
        EXPECT_EQ(to_hex(point->X), expected["x"]);
        EXPECT_EQ(to_hex(point->Y), expected["y"]);  // y stays unreduced
        EXPECT_EQ(point->Z, kOne);
        // The re-encoded value may differ from the input, namely where y was not reduced or where
        // x is zero and bit 255 was set.
        EXPECT_EQ(to_hex(encode(*point)), expected["reencoded"]);
    }
}

TEST(Edwards, RoundTripAndZeroDenominator) {
    for (int i = 0; i < 50; ++i) {
        U256 v = random_u256();
        auto p = decode_point(v);
        if (!p)
            continue;
        const U256 x = p->X;
        U256 y = v;
        y.limbs[3] &= ~(uint64_t{1} << 63);
        // Only a reduced y with a nonzero x has to come back unchanged. Since p is odd, x and p −
        // x differ in parity, so bit 255 then names exactly one of them.
        if (y < kP && !x.is_zero()) {
            EXPECT_EQ(encode(*p), v);
        }
        // Multiplying by 3 yields a point whose Z is generally not 1, so to_affine really has to
        // divide.
        const AffinePoint affine = to_affine(scalar_mul(from_u64(3), *p)).value();
        EXPECT_LT(affine.x, kP);
        EXPECT_LT(affine.y, kP);
    }
    const Point zero_z{kOne, kOne, U256{}};
    EXPECT_EQ(to_affine(zero_z).error().kind, FailureKind::ZeroDenominator);
    EXPECT_EQ(encode_point(zero_z).error().kind, FailureKind::ZeroDenominator);
    // Z = p is not the number zero but is zero modulo p, so the check has to look at the residue.
    EXPECT_EQ(encode_point(Point{kOne, kOne, kP}).error().kind, FailureKind::ZeroDenominator);
}

// --- libsodium as a second implementation. Its points are the 32-byte little-endian form. ---
// A build without it (Windows) has the worked values, the vectors and the generic arithmetic.
#if defined(TAMZO_SODIUM_REFEREE)

class EdwardsSodium : public ::testing::Test {
  protected:
    // sodium_init returns 0 the first time, 1 when the library is already set up and −1 on
    // failure, so any value from 0 up is good.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
    static U256 random_scalar() {
        for (;;) {
            // Zero is drawn again because libsodium reports failure when the result is the neutral
            // element.
            U256 k = rem(random_u256(), kL);
            if (!k.is_zero())
                return k;
        }
    }
};

TEST_F(EdwardsSodium, BaseMultiplication) {
    for (int i = 0; i < 200; ++i) {
        const U256 k = random_scalar();
        const Bytes32 scalar = to_bytes_le(k);
        Bytes32 expected{};
        // The noclamp variant uses the scalar as given. The plain one sets and clears some of its
        // bits first and would compute another multiple than get_public.
        ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(expected.data(), scalar.data()), 0);
        EXPECT_EQ(to_bytes_le(get_public(k)), expected) << to_hex(k);
    }
}

TEST_F(EdwardsSodium, VariableBaseMultiplication) {
    for (int i = 0; i < 100; ++i) {
        // The point is a multiple of the base point because libsodium refuses points outside the
        // main subgroup; one from random_curve_point would mostly be turned down.
        const Bytes32 point = to_bytes_le(get_public(random_scalar()));
        const U256 k = random_scalar();
        const Bytes32 scalar = to_bytes_le(k);
        Bytes32 expected{};
        ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(expected.data(), scalar.data(), point.data()),
                  0);
        const Point p = decode_point(from_bytes_le(point)).value();
        EXPECT_EQ(to_bytes_le(encode(scalar_mul(k, p))), expected);
    }
}
#endif

}  // namespace
}  // namespace tamzo
