/*
 * Checks how a map from order to coins becomes a total and then a printed balance. A coin of order
 * k counts as 2^k, so the tests can state each expected total as a power of two. One test replays
 * stored vectors through the whole path, and the others pin down number formatting, rounding of
 * the sum and the choice of unit separately.
 */
#include "core/balance.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/random.hpp"
#include "core/text.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

// n distinct coins of one order.
CoinSet coins(size_t n) {
    CoinSet out;
    // Looping on the set's size, not on a count of draws, keeps the result at exactly n even if a
    // draw repeats.
    while (out.size() < n)
        out.insert(random_u256());
    return out;
}

TEST(Balance, Vectors) {
    for (const auto& record : test::load_vectors("balance.json")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const auto& in = record["input"];
        const std::string unit = in["unit"];
        auto line = balance_total_line(test::coin_map_of(in["map"]), first_code_point(unit)->value);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, record["expected"]["text"].get<std::string>());
    }
}

TEST(Balance, PlainDecimalIsShortestAndNeverScientific) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0.0, "0"},
             {1.0, "1"},
             {1.5, "1.5"},
             {0.1, "0.1"},
             {1e21, "1000000000000000000000"},
             {1.25e-7, "0.000000125"},
             {123456.789, "123456.789"},
             {5e-324, nullptr},
             {INFINITY, "inf"},
         }) {
        const std::string text = plain_decimal(c.value);
        // The smallest subnormal has no text in the table; its 323 zeros are built after the loop,
        // while the checks below still cover it.
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        if (std::isfinite(c.value)) {
            // Exact equality is intended: the shortest text must still parse back to the same
            // double.
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
        }
    }
    EXPECT_EQ(plain_decimal(5e-324), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(plain_decimal(DBL_MAX), "17976931348623157" + std::string(292, '0'));
}

TEST(Balance, SumsPast128BitsAreRoundedOnceFromTheExactValue) {
    // 2^128 - 1 exactly: 128 coins of orders 0..127 round up to 2^128.
    CoinMap all_orders;
    for (uint64_t k = 0; k < 128; ++k)
        all_orders[k] = coins(1);
    EXPECT_EQ(total_worth(all_orders), std::ldexp(1.0, 128));
    // Orders at and past 128 do not wrap or vanish.
    EXPECT_EQ(total_worth({{128, coins(1)}}), std::ldexp(1.0, 128));
    EXPECT_EQ(total_worth({{200, coins(3)}, {0, coins(1)}}), 3 * std::ldexp(1.0, 200));
    EXPECT_EQ(total_worth({{1023, coins(1)}}), std::ldexp(1.0, 1023));
    // 2^1023 + 2^1023 is past the double range.
    EXPECT_EQ(total_worth({{1023, coins(2)}}), INFINITY);
    EXPECT_EQ(total_worth({{1024, coins(1)}}), INFINITY);
    EXPECT_EQ(total_worth({{UINT64_MAX, coins(1)}}), INFINITY);
    // An order without coins adds nothing however high it is, leaving 2 * 2^3 = 16.
    EXPECT_EQ(total_worth({{UINT64_MAX, {}}, {3, coins(2)}}), 16.0);
    // Ties: 2^53 + 1 rounds down to even, 2^53 + 3 up; a far lower bit breaks the tie upward.
    EXPECT_EQ(total_worth({{53, coins(1)}, {0, coins(1)}}), std::ldexp(1.0, 53));
    EXPECT_EQ(total_worth({{53, coins(1)}, {1, coins(1)}, {0, coins(1)}}), std::ldexp(1.0, 53) + 4);
    EXPECT_EQ(total_worth({{300, coins(1)}, {247, coins(1)}}), std::ldexp(1.0, 300));
    // Doubles just above 2^300 are 2^248 apart, so 2^247 is exactly half a step; the single coin
    // of order 0 lifts the sum over the tie, which a sum that dropped low bits would miss.
    EXPECT_EQ(total_worth({{300, coins(1)}, {247, coins(1)}, {0, coins(1)}}),
              std::ldexp(1.0, 300) + std::ldexp(1.0, 248));
}

TEST(Balance, UnitsBelowAAreRefusedAndLargeUnitsSinkToZero) {
    for (char32_t unit : {U'@', U'0', U' ', U'\0'}) {
        EXPECT_FALSE(balance_total_line({{0, coins(1)}}, unit).has_value());
    }
    EXPECT_EQ(balance_total_line({{0, coins(1)}}, U'\U0010FFFF'), "0 \U0010FFFF");
    EXPECT_EQ(balance_total_line({{5000, coins(1)}}, U'B'), "inf B");
    // 2^10 = 1024 makes one B.
    EXPECT_EQ(balance_total_line({{10, coins(1)}}, U'B'), "1 B");
}

}  // namespace
}  // namespace tamzo
