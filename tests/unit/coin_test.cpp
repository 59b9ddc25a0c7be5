/*
 * Checks a coin's order, its range and its symbol, and the JSON forms of coin maps and coin infos.
 * Most expectations come from vector files, whose records carry an "op" that picks the function to
 * call and an "expected" object to compare with. The remaining tests build their own input for
 * round trips, range limits and malformed text. Coin maps that were parsed are brought to one
 * canonical text first, so that the comparison depends neither on the order of the coins in a
 * vector nor on repeats.
 */
#include "core/coin.hpp"

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "core/text.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

// Python's json writes code points; the program writes their UTF-8 form.
std::string utf8_of(const nlohmann::json& text) {
    return text.get<std::string>();
}

TEST(CoinOrder, Vectors) {
    for (const auto& record : test::load_vectors("coin_order.json")) {
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        SCOPED_TRACE(record["case"].get<std::string>());
        const U256 coin = hex(in["coin"]);
        const U256 wallet = hex(in["wallet"]);
        if (in["op"] == "coin_order") {
            // The hash covers the coin first and the wallet second; swapping them would give
            // another hash and so another order.
            const U256 pair[] = {coin, wallet};
            EXPECT_EQ(to_hex(hash_values(pair)), expected["hash"]);
            EXPECT_EQ(coin_order(coin, wallet), expected["order"].get<uint64_t>());
            // A record may leave out "symbol" and "in_range"; each is compared only where it is
            // given.
            if (expected.contains("symbol")) {
                EXPECT_EQ(coin_symbol(coin_order(coin, wallet)), expected["symbol"]);
            }
            if (expected.contains("in_range")) {
                EXPECT_EQ(validate_coin(coin, wallet).has_value(),
                          expected["in_range"].get<bool>());
            }
        } else {
            auto valid = validate_coin(coin, wallet);
            EXPECT_EQ(valid.has_value(), expected["valid"].get<bool>());
            if (!valid) {
                EXPECT_EQ(valid.error().kind, FailureKind::CoinInvalid);
            }
        }
    }
}

// Flips one bit of the wallet's own value at a time. Bit 127 is bit 63 of limbs[1] and leaves the
// coin valid; bit 128 is bit 0 of limbs[2] and puts it out of range.
TEST(CoinOrder, RangeIsTheTop128Bits) {
    const U256 wallet = random_u256();
    for (unsigned bit = 0; bit < 256; ++bit) {
        U256 coin = wallet;
        coin.limbs[bit / 64] ^= uint64_t{1} << (bit % 64);
        EXPECT_EQ(validate_coin(coin, wallet).has_value(), bit < 128) << bit;
    }
}

TEST(CoinSymbol, Vectors) {
    for (const auto& record : test::load_vectors("symbols.json")) {
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        SCOPED_TRACE(record["case"].get<std::string>());
        if (in["op"] == "coin_symbol") {
            const std::string symbol = coin_symbol(in["order"].get<uint64_t>());
            EXPECT_EQ(symbol, utf8_of(expected["symbol"]));
            // A symbol is one letter followed by a number. The letter's length counts bytes, not
            // characters, so a letter of two bytes in UTF-8 makes the number start at index 2.
            auto letter = first_code_point(symbol);
            ASSERT_TRUE(letter.has_value());
            EXPECT_EQ(letter->value, expected["letter_code"].get<char32_t>());
            EXPECT_EQ(symbol.substr(letter->length), expected["number"]);
        } else {
            auto order = coin_order_from_symbol(utf8_of(in["text"]));
            ASSERT_EQ(order.has_value(), expected["ok"].get<bool>());
            if (order) {
                EXPECT_EQ(*order, expected["order"].get<uint64_t>());
            } else {
                EXPECT_EQ(order.error().kind, FailureKind::InvalidSymbol);
            }
        }
    }
}

// A 256-bit hash has between 0 and 256 leading zero bits, so both ends of the loop are included.
TEST(CoinSymbol, RoundTripOverEveryMinableOrder) {
    for (uint64_t order = 0; order <= 256; ++order) {
        EXPECT_EQ(coin_order_from_symbol(coin_symbol(order)), order) << order;
    }
}

TEST(CoinSymbol, RefusesMalformedUtf8AndNonAsciiLetters) {
    // The literals are split because a hex escape takes in as many hex digits as follow: "\xff1"
    // would be one escape. The cases are a byte that never occurs in UTF-8, a lead byte without
    // its continuation, a well-formed letter outside ASCII, and a bad byte in the number's place.
    for (std::string_view text : {"\xff"
                                  "1",
                                  "\xc3"
                                  "1",
                                  "\xc3\xa9"
                                  "1",
                                  "A\xff"}) {
        EXPECT_FALSE(coin_order_from_symbol(text).has_value()) << text;
    }
}

// Object keys are sorted as text, so "10" comes before "5". That does no harm, since
// canonical_expected builds its object in the same way and the two dumps are compared with each
// other.
std::string canonical_map(const CoinMap& map) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [order, coins] : map) {
        // The array is created before the coins are walked, so an order without coins still
        // appears, as [].
        auto& list = out[std::to_string(order)] = nlohmann::json::array();
        for (const U256& coin : coins)
            list.push_back(to_hex(coin));
    }
    return out.dump();
}

// Passing the coins through U256 and std::set evens out hex spelling, sequence and repeats. The
// key is copied as text, so a vector has to spell an order as std::to_string would.
std::string canonical_expected(const nlohmann::json& map) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [order, coins] : map.items()) {
        std::set<U256> set;
        for (const auto& coin : coins)
            set.insert(hex(coin));
        auto& list = out[order] = nlohmann::json::array();
        for (const U256& coin : set)
            list.push_back(to_hex(coin));
    }
    return out.dump();
}

TEST(CoinJson, Vectors) {
    for (const auto& record : test::load_vectors("json_formats.json")) {
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        SCOPED_TRACE(record["case"].get<std::string>());
        if (in["op"] == "parse_coin_map") {
            auto map = parse_coin_map(in["text"].get<std::string>());
            ASSERT_EQ(map.has_value(), expected["ok"].get<bool>());
            if (map) {
                EXPECT_EQ(canonical_map(*map), canonical_expected(expected["map"]));
            }
        } else if (in["op"] == "dump_coin_map") {
            // Compared as exact text, so spacing and the sequence of orders and coins count here,
            // unlike in the parsing case.
            EXPECT_EQ(dump_coin_map(test::coin_map_of(in["map"])), expected["text"]);
        } else if (in["op"] == "parse_coin_info") {
            auto info = parse_coin_info(in["text"].get<std::string>());
            ASSERT_EQ(info.has_value(), expected["ok"].get<bool>());
            if (info) {
                EXPECT_EQ(to_hex(info->owner), expected["owner"]);
                EXPECT_EQ(info->order, expected["order"].get<uint64_t>());
                EXPECT_EQ(info->counter, expected["counter"].get<uint64_t>());
            }
        }
    }
}

TEST(CoinJson, MapRoundTripAndStrictShapes) {
    // Takes in the smallest and the largest order and one without coins, which must survive the
    // round trip as an empty entry.
    CoinMap map{{0, {random_u256(), random_u256()}}, {5, {}}, {UINT64_MAX, {random_u256()}}};
    EXPECT_EQ(parse_coin_map(dump_coin_map(map)), map);
    // A valid coin, so that a refusal below can only come from the shape around it.
    const std::string coin = '"' + to_hex(random_u256()) + '"';
    for (const std::string& bad : std::vector<std::string>{
             "{\"+5\":[]}",            // only digits name an order
             "{\" 5\":[]}",            //
             "{\"5\":[" + coin + "]",  // unterminated
             "{\"5\":[null]}",         //
             "{\"5\":null}",           //
             "{\"5\":[" + coin + "]}\n{}",
             "null",
             "\"{}\"",
         }) {
        EXPECT_FALSE(parse_coin_map(bad).has_value()) << bad;
    }
    // Leading zeros still name the order; a line break after the value is fine.
    EXPECT_EQ(parse_coin_map("{\"007\":[]}\r\n"), (CoinMap{{7, {}}}));
}

TEST(CoinJson, InfoIgnoresRepeatsOfUnknownKeysButNotOfItsOwn) {
    const std::string owner = '"' + to_hex(random_u256()) + '"';
    // Only keys at the top level count: the counter of 3 inside "y" is neither a repeat nor a new
    // value, so 2 stands.
    auto info = parse_coin_info("{\"x\":1,\"x\":2,\"owner\":" + owner +
                                ",\"order\":1,\"counter\":2,\"y\":{\"counter\":3}}");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->counter, 2u);
    // A repeated key is refused even when both values agree. 2e0 equals 2 but is not written as an
    // integer, and true is not taken as 1.
    for (const std::string& bad : std::vector<std::string>{
             "{\"owner\":" + owner + ",\"order\":1,\"counter\":2,\"owner\":" + owner + "}",
             "{\"owner\":" + owner + ",\"order\":1,\"order\":1,\"counter\":2}",
             "{\"owner\":" + owner + ",\"order\":true,\"counter\":2}",
             "{\"owner\":" + owner + ",\"order\":1,\"counter\":2e0}",
             "{\"owner\":null,\"order\":1,\"counter\":2}",
             "[" + owner + ",1,-2]",
             "{\"owner\":" + owner + ",\"order\":1,\"counter\":2} x",
             "",
         }) {
        EXPECT_FALSE(parse_coin_info(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tamzo
