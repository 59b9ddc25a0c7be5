/*
 * Checks key derivation, signing and recovery of the signer's public key against stored vectors,
 * hand-worked values and random round trips. Recovery takes a message and a signature and yields a
 * key, so the tests judge a signature by comparing that key with the one derived from the private
 * key. Signing with a given nonce makes results repeatable for the vectors; the plain signing call
 * is checked through its properties instead. Expected failures are matched by their kind.
 */
#include "core/schema.hpp"

#include <gtest/gtest.h>

#include "core/edwards.hpp"
#include "core/modarith.hpp"
#include "core/random.hpp"
#include "tests/support/modarith.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

// The order of the base point: multiples of the point repeat after kL steps, and kL is the modulus
// for scalars and inverses.
const U256 kL = hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
const std::string kGText = "6666666666666666666666666666666666666666666666666666666666666658";
const std::string k2GText = "2260CDF3092329C21DA25EE8C9A21F5697390F51643851560E5F46AE6AF8A3C9";

// The command-line form: r is the first 64 characters, s everything from position 64.
Result<Signature> signature_from_text(const std::string& text) {
    // The whole text is passed on, so r relies on from_hex ignoring what follows 64 characters.
    // The length test below keeps substr from throwing on a shorter text.
    auto r = from_hex(text);
    auto s = from_hex(text.size() > 64 ? text.substr(64) : std::string());
    if (!r || !s)
        return fail(FailureKind::InvalidHex);
    return Signature{*r, *s};
}

TEST(Schema, GetPublicVectors) {
    for (const auto& record : test::load_vectors("get_public.json", "get_public")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        EXPECT_EQ(to_hex(get_public(hex(record["input"]["key"]))), record["expected"]["public"]);
    }
}

TEST(Schema, GetPublicWorkedValues) {
    // Key 0 gives the neutral point (0, 1), whose encoding is its y, 1. Key L lands on the same
    // point, and L + 1 on the base point again.
    EXPECT_EQ(get_public(U256{}), from_u64(1));
    EXPECT_EQ(get_public(kL), from_u64(1));
    EXPECT_EQ(to_hex(get_public(from_u64(1))), kGText);
    EXPECT_EQ(to_hex(get_public(add_wrap(kL, from_u64(1)))), kGText);
    for (int i = 0; i < 20; ++i) {
        const U256 key = random_private_key();
        EXPECT_LT(key, kL);
        // The same key taken the long way, through the general scalar multiplication, as a check
        // on get_public.
        EXPECT_EQ(get_public(key), encode_point(scalar_mul(key, base_point())).value());
    }
}

TEST(Schema, BuildSignatureVectors) {
    for (const auto& record : test::load_vectors("signatures.json", "build_signature")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        const U256 msg = hex(in["msg"]), key = hex(in["key"]);
        auto signature = build_signature_with_nonce(msg, key, hex(in["nonce"]));
        ASSERT_TRUE(signature);
        EXPECT_EQ(to_hex(signature->r), expected["r"]);
        EXPECT_EQ(to_hex(signature->s), expected["s"]);
        EXPECT_EQ(to_hex(signature->r) + to_hex(signature->s), expected["signature"]);
        // The top bit of r carries the parity of the point's x, so the vectors state it
        // separately.
        EXPECT_EQ(signature->r.bit(255), expected["r_bit255"].get<int>() == 1);
        EXPECT_EQ(to_hex(get_public(key)), expected["public_of_key"]);
        EXPECT_EQ(to_hex(extract_public(msg, *signature).value()), expected["extract_same_msg"]);
        // Another message does not make extraction fail: it gives a different key, which the
        // vector also fixes.
        EXPECT_EQ(to_hex(extract_public(hex(expected["other_msg"]), *signature).value()),
                  expected["extract_other_msg"]);
    }
}

TEST(Schema, ExtractPublicVectors) {
    for (const auto& record : test::load_vectors("signatures.json", "extract_public")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        auto signature = signature_from_text(in["signature"]);
        // The text has to parse even in the cases marked as not ok; their failure must come from
        // extract_public.
        ASSERT_TRUE(signature);
        auto key = extract_public(hex(in["msg"]), *signature);
        ASSERT_EQ(key.has_value(), expected["ok"].get<bool>());
        if (key) {
            EXPECT_EQ(to_hex(*key), expected["public"]);
        }
    }
}

TEST(Schema, WorkedNonces) {
    const U256 key = random_private_key(), msg = random_u256();
    // Nonce 2: r is the encoding of 2·G whatever the key and the message.
    auto two = build_signature_with_nonce(msg, key, from_u64(2)).value();
    EXPECT_EQ(to_hex(two.r), k2GText);
    EXPECT_EQ(extract_public(msg, two).value(), get_public(key));
    // Nonce 5: x of 5·G is odd, so r has bit 255 and its inverse is taken of the whole value.
    auto five = build_signature_with_nonce(msg, key, from_u64(5)).value();
    EXPECT_TRUE(five.r.bit(255));
    EXPECT_LT(five.s, kL);
    EXPECT_EQ(extract_public(msg, five).value(), get_public(key));
    // A nonce of zero (or of L) has no inverse: an internal error, not a signature.
    EXPECT_EQ(build_signature_with_nonce(msg, key, U256{}).error().kind, FailureKind::ZeroNonce);
    // L is not zero as a number, but it is zero modulo L, so it must be refused just the same.
    EXPECT_EQ(build_signature_with_nonce(msg, key, kL).error().kind, FailureKind::ZeroNonce);
}

TEST(Schema, RandomSignaturesExtractTheSigner) {
    for (int i = 0; i < 20; ++i) {
        // Odd rounds take a reduced key, even rounds any 256-bit value, which may be L or more.
        // Both must sign and extract alike.
        const U256 key = i % 2 ? random_private_key() : random_u256();  // outside keys unreduced
        const U256 msg = random_u256();
        auto first = build_signature(msg, key).value();
        auto second = build_signature(msg, key).value();
        // Same message and key, yet the signatures differ, because each call uses a nonce of its
        // own.
        EXPECT_NE(first, second);
        EXPECT_LT(first.s, kL);
        EXPECT_EQ(extract_public(msg, first).value(), get_public(key));
        EXPECT_EQ(extract_public(msg, second).value(), get_public(key));
        U256 other = msg;
        // Flips one bit, in another limb each round: round 5 flips bit 5 of limb 1. A single
        // changed bit must already lead to another key.
        other.limbs[i % 4] ^= uint64_t{1} << (i % 64);
        auto changed = extract_public(other, first);
        ASSERT_TRUE(changed);
        EXPECT_NE(*changed, get_public(key));
    }
}

TEST(Schema, ExtractFailures) {
    const U256 msg = random_u256(), s = random_private_key();
    // No curve point has y = 2, so decoding r fails before its inverse matters.
    EXPECT_EQ(extract_public(msg, Signature{from_u64(2), s}).error().kind, FailureKind::NotOnCurve);
    // 0 and 3·L decode to curve points but have no inverse modulo L.
    EXPECT_TRUE(decode_point(U256{}));
    EXPECT_EQ(extract_public(msg, Signature{U256{}, s}).error().kind, FailureKind::NoInverse);
    // 3·L still fits in 256 bits, so nothing wraps and the value stays an exact multiple of L.
    const U256 three_l = mul_wrap(kL, from_u64(3));
    EXPECT_TRUE(decode_point(three_l));
    EXPECT_EQ(extract_public(msg, Signature{three_l, s}).error().kind, FailureKind::NoInverse);
}

}  // namespace
}  // namespace tamzo
