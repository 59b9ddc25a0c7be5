#include "core/scalar25519.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/modarith.hpp"
#include "core/random.hpp"
#include "tests/support/modarith.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

const U256 kL = hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
const U256 kMax = hex(std::string(64, 'F'));
const U256 kOne = from_u64(1);

U256 times(const U256& a, uint64_t n) {
    return mul_wrap(a, from_u64(n));
}

// Values at the edges of every step: multiples of L and their neighbours up to the largest one
// below 2^256 (15·L), powers of two around L and 2^256, and the top of the range.
std::vector<U256> edge_values() {
    std::vector<U256> values = {
        U256{},
        kOne,
        from_u64(2),
        sub_wrap(kL, kOne),
        kL,
        add_wrap(kL, kOne),
        sub_wrap(times(kL, 2), kOne),
        times(kL, 2),
        times(kL, 15),
        add_wrap(times(kL, 15), sub_wrap(kL, kOne)),
        hex("1000000000000000000000000000000000000000000000000000000000000000"),
        hex("0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
        hex("8000000000000000000000000000000000000000000000000000000000000000"),
        sub_wrap(kMax, kOne),
        kMax};
    for (int i = 0; i < 24; ++i)
        values.push_back(random_u256());
    return values;
}

TEST(Scalar25519, AgreesWithGenericArithmeticAtTheEdges) {
    // The generic bit-serial arithmetic is the referee: every pair of the table, so the 512-bit
    // products run from 0 through L² to (2^256 − 1)².
    const std::vector<U256> values = edge_values();
    for (const U256& a : values) {
        SCOPED_TRACE(to_hex(a));
        const U256 ra = rem(a, kL);
        ASSERT_EQ(sc_reduce(a), ra);
        for (const U256& b : values) {
            SCOPED_TRACE(to_hex(b));
            EXPECT_EQ(sc_mul(a, b), mul_mod(a, b, kL));
            EXPECT_EQ(sc_add(ra, rem(b, kL)), add_mod(ra, rem(b, kL), kL));
        }
    }
}

TEST(Scalar25519, KnownProducts) {
    // Computed independently with Python's integers.
    EXPECT_EQ(to_hex(sc_mul(kMax, kMax)),
              "0399411B7C309A3DCEEC73D217F5BE686BED577BC7792E12A652752EE3568CA2");
    const U256 two_255 = hex("8000000000000000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(to_hex(sc_mul(two_255, two_255)),
              "0CE65046DF0C268F73BB1CF485FD6F9983AAC250D45B1A72AB0F4ECC96DF62B2");
    EXPECT_EQ(to_hex(sc_mul(kMax, sub_wrap(kL, kOne))),
              "000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED1");
    EXPECT_EQ(sc_mul(sub_wrap(kL, kOne), sub_wrap(kL, kOne)), kOne);
    EXPECT_EQ(to_hex(sc_reduce(kMax)),
              "0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEC6EF5BF4737DCF70D6EC31748D98951C");
    EXPECT_EQ(sc_add(sub_wrap(kL, kOne), sub_wrap(kL, kOne)), sub_wrap(kL, from_u64(2)));
    EXPECT_EQ(sc_add(sub_wrap(kL, kOne), kOne), U256{});
}

TEST(Scalar25519, InverseAgreesWithEuclid) {
    for (const U256& a : edge_values()) {
        SCOPED_TRACE(to_hex(a));
        const U256 inverse = sc_invert(a);
        auto euclid = inv_mod(a, kL);
        if (!euclid) {
            // The multiples of L (0, L, 2·L, 15·L) have no inverse and give 0.
            EXPECT_EQ(inverse, U256{});
            EXPECT_TRUE(sc_reduce(a).is_zero());
            continue;
        }
        EXPECT_EQ(inverse, *euclid);
        EXPECT_EQ(sc_mul(a, inverse), kOne);
    }
    EXPECT_EQ(sc_invert(kOne), kOne);
    EXPECT_EQ(sc_invert(sub_wrap(kL, kOne)), sub_wrap(kL, kOne));  // (−1)⁻¹ = −1
    EXPECT_EQ(to_hex(sc_invert(from_u64(2))),
              "080000000000000000000000000000000A6F7CEF517BCE6B2C09318D2E7AE9F7");
    EXPECT_EQ(to_hex(sc_invert(kMax)),
              "0BF057EDFA8739D1CDC721733A348B036DBA357320FED172601C1629AED161D6");
}

}  // namespace
}  // namespace tamzo
