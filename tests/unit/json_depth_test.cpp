// The nesting limit of every JSON reader of outside input: texts nested deeper are refused
// before any tree is built, in stack space independent of their depth, and texts within the
// limit read as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/coin.hpp"
#include "core/text.hpp"
#include "core/u256.hpp"
#include "src/commands/words.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata_file.hpp"
#include "tests/support/appdata.hpp"

namespace tamzo {
namespace {

std::string nested(size_t levels, const std::string& inside = "") {
    return std::string(levels, '[') + inside + std::string(levels, ']');
}

TEST(JsonNesting, CountsTheBracketsOutsideStrings) {
    struct Case {
        std::string text;
        size_t deepest;  // the least limit the text stays within
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"1", 0},
        {"[]", 1},
        {"[[],[],[[]]]", 3},
        {R"({"a":[{"b":{}}]})", 4},
        {R"("[[[[{{")", 0},
        {R"(["\"[[", "\\", "{"])", 1},
        {R"(["\\"])", 1},
        {"]]]][[", 2},
        {nested(128), 128},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(json_nesting_exceeds(c.text, c.deepest)) << c.text;
        if (c.deepest > 0) {
            EXPECT_TRUE(json_nesting_exceeds(c.text, c.deepest - 1)) << c.text;
        }
    }
    EXPECT_FALSE(json_nesting_exceeds(nested(kMaxJsonNesting)));
    EXPECT_TRUE(json_nesting_exceeds(nested(kMaxJsonNesting + 1)));
}

// A record whose member unknown to the program holds `levels` nested arrays, the record's own
// object being one more level.
std::string record_nesting(size_t levels, bool whole = true) {
    const std::string seed(64, '1');
    return R"({"seed":")" + seed + R"(","wallets_map":{},"wallets_seq":[])" +
           (whole ? R"(,"validators":["http://n:1"])" : "") + R"(,"x":)" + nested(levels) + "}";
}

TEST(JsonNesting, AccountFilesWithinTheLimitReadAndDeeperOnesAreDamaged) {
    auto within = appdata_from_json(record_nesting(kMaxJsonNesting - 1));
    ASSERT_TRUE(within.has_value()) << describe(within.error());
    EXPECT_EQ(within->validators, std::vector<std::string>{"http://n:1"});
    const std::string damaged =
        "the account file is corrupt or the password is wrong: the JSON text is nested deeper "
        "than 128 levels";
    for (size_t levels : {size_t{kMaxJsonNesting}, size_t{100'000}, size_t{1'000'000}}) {
        for (bool whole : {true, false}) {
            auto read = appdata_from_json(record_nesting(levels, whole));
            ASSERT_FALSE(read.has_value()) << levels;
            EXPECT_EQ(describe(read.error()), damaged) << levels;
        }
    }
    // Cut short, as a torn file is: still the depth that is named, not a crash.
    auto cut = appdata_from_json(record_nesting(1'000'000).substr(0, 600'000));
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(describe(cut.error()), damaged);
}

TEST(JsonNesting, NodeAnswersAndTheCoinCacheRefuseDeepTexts) {
    const std::string coin = '"' + to_hex(from_u64(7)) + '"';
    for (size_t levels : {size_t{kMaxJsonNesting + 1}, size_t{1'000'000}}) {
        const std::string deep = nested(levels);
        const std::string inside = R"({"1":[)" + coin + R"(],"2":)" + deep + "}";
        for (const std::string& text : {deep, inside}) {
            auto map = parse_coin_map(text);
            ASSERT_FALSE(map.has_value());
            EXPECT_NE(map.error().detail.find("nested deeper than 128"), std::string::npos)
                << map.error().detail;
            auto info = parse_coin_info(text);
            ASSERT_FALSE(info.has_value());
            EXPECT_NE(info.error().detail.find("nested deeper than 128"), std::string::npos)
                << info.error().detail;
            EXPECT_FALSE(parse_node_list(text).has_value());
        }
    }
    // Within the limit only the shape is wrong.
    auto map = parse_coin_map(R"({"1":[)" + coin + R"(],"2":)" + nested(kMaxJsonNesting - 1) + "}");
    ASSERT_FALSE(map.has_value());
    EXPECT_EQ(map.error().detail.find("nested"), std::string::npos) << map.error().detail;
}

}  // namespace
}  // namespace tamzo
