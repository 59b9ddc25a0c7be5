/*
 * Checks the 256-bit number type through its text, byte and JSON forms. The vectors drive
 * conversions in both directions, and the later tests pin edge cases by hand. Text has the highest
 * digit first, while limbs and bytes have the lowest part first, so many expectations here guard
 * that reversal.
 */
#include "core/u256.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/u256_json.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

// Reads two digits per byte and keeps their order, so "0a10" gives 10, 16. A last unpaired digit
// is dropped, and the caller checks the length.
std::vector<uint8_t> bytes_from_lower_hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

TEST(U256, HexVectors) {
    for (const auto& record : test::load_vectors("hex.json")) {
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        SCOPED_TRACE(record["case"].get<std::string>());
        if (in["op"] == "to_hex") {
            auto bytes = bytes_from_lower_hex(in["value_le_bytes"]);
            // The span below has a fixed length of 32, so a shorter vector must stop the test
            // before it is read.
            ASSERT_EQ(bytes.size(), 32u);
            U256 value = from_bytes_le(std::span<const uint8_t, 32>(bytes.data(), 32));
            EXPECT_EQ(to_hex(value), expected["text"]);
            EXPECT_EQ(bit_length(value), expected["bit_length"]);
            EXPECT_EQ(leading_zeros(value), expected["leading_zeros"]);
            auto round = to_bytes_le(value);
            EXPECT_TRUE(std::equal(round.begin(), round.end(), bytes.begin()));
        } else if (in["op"] == "from_hex") {
            const std::string text = in["text"];
            auto value = from_hex(text);
            ASSERT_EQ(value.has_value(), expected["ok"].get<bool>());
            if (value) {
                EXPECT_EQ(to_hex(*value), expected["value"]);
            }
            // The strict reading takes exactly the 64-digit texts, with the lenient one's value.
            const bool only_digits =
                text.size() == 64 && text.find_first_not_of("0123456789ABCDEFabcdef") == text.npos;
            auto exact = from_hex_exact(text);
            ASSERT_EQ(exact.has_value(), only_digits);
            if (exact) {
                // Reading *value relies on the lenient reader accepting each text the strict one
                // accepts.
                EXPECT_EQ(*exact, *value);
            }
        } else {
            // An op this test does not know fails loudly, so new vectors cannot pass unchecked.
            ADD_FAILURE() << "unknown op " << in["op"];
        }
    }
}

TEST(U256, TextRules) {
    EXPECT_EQ(to_hex(U256{}), std::string(64, '0'));
    EXPECT_EQ(to_hex(from_u64(1)), std::string(63, '0') + "1");
    // A '+' opens a group of 15 digits; it is allowed once per group, at its start only.
    U256 plus = hex("+FFFFFFFFFFFFFFF" + std::string(48, '0'));
    // The '+' uses up one of the 16 places of the top group, which leaves 15 digits of 4 bits: 60
    // one bits in the highest limb.
    EXPECT_EQ(plus.limbs[3], (uint64_t{1} << 60) - 1);
    EXPECT_FALSE(from_hex("F+FFFFFFFFFFFFFF" + std::string(48, '0')));
    EXPECT_FALSE(from_hex("++FFFFFFFFFFFFFF" + std::string(48, '0')));
    EXPECT_FALSE(from_hex(std::string(63, '0')));
    // Text after the 64th character is ignored by the lenient reader.
    EXPECT_EQ(hex(std::string(63, '0') + "1garbage"), from_u64(1));
    // The two bytes of the accented letter bring the text to 64 bytes, so it is refused for its
    // content and not its length.
    EXPECT_FALSE(from_hex(std::string(62, '0') + "\xC3\xA9"));
    EXPECT_FALSE(from_hex(std::string(63, '0') + " "));
}

TEST(U256, ByteFormAndOrder) {
    auto one = to_bytes_le(from_u64(1));
    EXPECT_EQ(one[0], 1);
    U256 top;
    top.limbs[3] = uint64_t{1} << 63;
    // Bit 63 of limb 3 is bit 255 of the number, the top bit of the last byte.
    EXPECT_EQ(to_bytes_le(top)[31], 0x80);
    EXPECT_EQ(bit_length(top), 256u);
    EXPECT_EQ(bit_length(U256{{0, 1, 0, 0}}), 65u);
    EXPECT_EQ(leading_zeros(U256{}), 256u);
    // Comparison has to start at the highest limb: this is 2^64 - 1 against 2^64, and going
    // through the array from the front would reverse the answer.
    EXPECT_LT(U256({UINT64_MAX, 0, 0, 0}), U256({0, 1, 0, 0}));
    EXPECT_GT(U256({0, 0, 0, 1}), U256({UINT64_MAX, UINT64_MAX, UINT64_MAX, 0}));
}

TEST(U256, JsonForm) {
    nlohmann::json j = from_u64(255);
    EXPECT_EQ(j.dump(), "\"" + std::string(62, '0') + "FF\"");
    EXPECT_EQ(j.get<U256>(), from_u64(255));
    try {
        (void)nlohmann::json::parse("12").get<U256>();
        FAIL() << "a number was read as a hex string";
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("hex string"), std::string::npos);
    }
    // A string of the wrong length must throw too, though any exception type of the JSON library
    // will do.
    EXPECT_THROW((void)nlohmann::json::parse("\"12\"").get<U256>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace tamzo
