#include "src/url.hpp"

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
    ASSERT_GT(table["cases"].size(), 100u);
    for (const auto& record : table["cases"]) {
        const std::string input = record["input"];
        SCOPED_TRACE(input);
        auto url = parse_url(input);
        if (!record.value("supported", true)) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_EQ(url.has_value(), record["ok"].get<bool>())
            << (url ? url->href() : url.error().describe());
        if (url) {
            EXPECT_EQ(url->href(), record["href"].get<std::string>());
        }
    }
}

TEST(Url, Components) {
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
    EXPECT_EQ(url->port, std::nullopt);
    EXPECT_EQ(url->path, "/");
    EXPECT_EQ(url->query, std::nullopt);
}

TEST(Url, RefusesTextThatIsNotUtf8) {
    EXPECT_FALSE(parse_url("http://example.com/?wallet=\xff").has_value());
    EXPECT_FALSE(parse_url("http://example.com/\xc3").has_value());
}

}  // namespace
}  // namespace tamzo
