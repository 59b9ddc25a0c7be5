/*
 * Compares parse_url with a stored table of cases, feeds it edited copies of the same inputs, and
 * checks components and query escaping on hand-written URLs. The table is read at run time from
 * the source tree, so that tree must be present where the test runs. A parsed URL is judged by its
 * href() text or by its separate parts.
 */
#include "src/net/url.hpp"
#include "src/commands/words.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace tamzo {
namespace {

// Node.js's WHATWG `URL` class is the referee; tests/tools/gen_url_cases.js made the table.
TEST(Url, AgreesWithNodeJs) {
    std::ifstream in(std::string(TAMZO_SOURCE_DIR) + "/tests/unit/url_cases.json");
    ASSERT_TRUE(in.good());
    const auto table = nlohmann::json::parse(in);
    // A table cut short would otherwise let the loop pass with little or nothing checked.
    ASSERT_GT(table["cases"].size(), 100u);
    for (const auto& record : table["cases"]) {
        const std::string input = record["input"];
        SCOPED_TRACE(input);
        auto url = parse_url(input);
        // Inputs marked as unsupported must be refused, whatever the table's ok says. A record
        // without the mark counts as supported.
        if (!record.value("supported", true)) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_EQ(url.has_value(), record["ok"].get<bool>())
            << (url ? url->href() : describe(url.error()));
        if (url) {
            EXPECT_EQ(url->href(), record["href"].get<std::string>());
        }
    }
}

// Serialising is a fixed point: a parsed URL parses back to itself. Mutated inputs probe the
// parser's edges (it must never read outside its input).
TEST(Url, SerialisedUrlsParseBackToThemselves) {
    std::ifstream in(std::string(TAMZO_SOURCE_DIR) + "/tests/unit/url_cases.json");
    const auto table = nlohmann::json::parse(in);
    // Delimiters, digits and blanks, and the two bytes of one UTF-8 character, which make invalid
    // text when they land alone.
    const std::string alphabet = "/\\?#@:[].%0123456789abcdefxX \t\x7f\xc3\xa9";
    // A fixed seed gives the same edits on every run, so a failure can be repeated.
    uint64_t state = 42;
    const auto next = [&state] {
        // A linear congruential step that wraps modulo 2^64. The low bits of such a generator
        // repeat quickly, so the shift keeps the upper 31.
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<size_t>(state >> 33);
    };
    for (const auto& record : table["cases"]) {
        const std::string input = record["input"];
        for (int round = 0; round < 20; ++round) {
            std::string text = input;
            for (int edits = 1 + next() % 3; edits > 0; --edits) {
                // The position may be one past the end: a text of 5 characters gives 0 to 5. There
                // the branch below must insert, as no character exists to replace.
                const size_t at = text.empty() ? 0 : next() % (text.size() + 1);
                const char c = alphabet[next() % alphabet.size()];
                if (next() % 2 == 0 || at == text.size()) {
                    text.insert(at, 1, c);
                } else {
                    text[at] = c;
                }
            }
            auto url = parse_url(text);
            // An edit may well make the input invalid. Only what the parser accepts has to survive
            // the second parse.
            if (!url)
                continue;
            auto again = parse_url(url->href());
            ASSERT_TRUE(again.has_value()) << text << " -> " << url->href();
            EXPECT_EQ(again->href(), url->href()) << text;
        }
    }
}

TEST(Url, Components) {
    // Only the scheme is lowered here; the user name and password keep their case. The doubled
    // slash stays, and the space in the query becomes %20.
    auto url = parse_url("HTTP://U:P@[::1]:5772//client/coins?wallet=a b#c");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->username, "U");
    EXPECT_EQ(url->password, "P");
    EXPECT_EQ(url->host, "[::1]");
    EXPECT_EQ(url->port, 5772);
    EXPECT_EQ(url->path, "//client/coins");
    EXPECT_EQ(url->query, "wallet=a%20b");
    url = parse_url("https://example.com:443");
    ASSERT_TRUE(url.has_value());
    // 443 is the default port of https, so it is dropped, and a query that was not given is
    // nullopt rather than empty text.
    EXPECT_EQ(url->port, std::nullopt);
    EXPECT_EQ(url->path, "/");
    EXPECT_EQ(url->query, std::nullopt);
}

TEST(Url, RefusesTextThatIsNotUtf8) {
    EXPECT_FALSE(parse_url("http://example.com/?wallet=\xff").has_value());
    // 0xC3 opens a sequence of two bytes, and the text ends before the second.
    EXPECT_FALSE(parse_url("http://example.com/\xc3").has_value());
}

TEST(Url, QueryValuesStayOneValue) {
    EXPECT_EQ(query_value("0123456789ABCDEFabcdef-._~"), "0123456789ABCDEFabcdef-._~");
    EXPECT_EQ(query_value("abc&x=1"), "abc%26x%3D1");
    // Escaping works byte by byte, so the two bytes of the last character become two escapes.
    EXPECT_EQ(query_value("a b#c%d+e/f?\xC3\xA9"), "a%20b%23c%25d%2Be%2Ff%3F%C3%A9");
    // What the node then receives parses back to one parameter holding the text.
    auto url = parse_url("http://node/client/coins?wallet=" + query_value("x&y=1#z"));
    ASSERT_TRUE(url.has_value());
    // The parser leaves existing escapes alone: %26 does not become %2526. Unescaped, the & would
    // begin another parameter and the # would end the query.
    EXPECT_EQ(url->query, "wallet=x%26y%3D1%23z");
}

}  // namespace
}  // namespace tamzo
