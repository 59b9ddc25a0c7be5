#include "src/net/node_client.hpp"

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "raw_node.hpp"
#include "src/net/http.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::always;
using test::dead_url;
using test::hex;
using test::RawNode;
using test::reply;
using test::request_line;

TEST(NodeClient, DumpTransactionsVectors) {
    for (const auto& record : test::load_vectors("json_formats.json", "dump_transactions")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        std::vector<Transaction> group;
        for (const auto& t : record["input"]["group"]) {
            group.push_back({hex(t["coin"]), hex(t["addr"]), hex(t["sign_r"]), hex(t["sign_s"])});
        }
        EXPECT_EQ(dump_transactions(group), record["expected"]["text"]);
    }
}

TEST(NodeClient, RequestsGoToTheEndpointsAsParsedUrls) {
    const U256 coin = random_u256();
    const std::string info = "{\"owner\":\"" + to_hex(coin) + "\",\"order\":3,\"counter\":9}";
    RawNode node([&](const std::string& request) {
        if (request.starts_with("GET /coin/info"))
            return reply(200, info);
        if (request.starts_with("GET /node/list"))
            return reply(200, "[\"a\",\"b\",\"a\"]");
        return reply(200, "{}");
    });
    ASSERT_TRUE(get_coins(node.url(), "A B&c=d#e").has_value());
    auto got = get_coin_info(node.url(), coin);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->counter, 9u);
    EXPECT_EQ(get_node_list(node.url()), (std::vector<std::string>{"a", "b", "a"}));
    ASSERT_TRUE(get_coins(node.url() + "/", "x").has_value());

    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(request_line(requests[0]), "GET /client/coins?wallet=A%20B&c=d HTTP/1.1");
    EXPECT_EQ(request_line(requests[1]), "GET /coin/info?coin=" + to_hex(coin) + " HTTP/1.1");
    EXPECT_EQ(request_line(requests[2]), "GET /node/list HTTP/1.1");
    EXPECT_EQ(request_line(requests[3]), "GET //client/coins?wallet=x HTTP/1.1");
}

TEST(NodeClient, GetAnswersAreJudgedByTheirBodyAlone) {
    struct Case {
        std::string raw;
        bool usable;
    };
    const std::string map = "{\"5\":[]}";
    const std::vector<Case> cases = {
        {reply(200, map), true},
        {reply(500, map), true},  // an error status with a good body is used
        {reply(404, map + "\n"), true},
        {reply(404, "<html><body>Not Found</body></html>"), false},
        {reply(200, map + " {}"), false},
        {reply(200, ""), false},
        {reply(200, "{\"-5\":[]}"), false},
        // The body breaks off before its announced length.
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + map, false},
        {"garbage\r\n\r\n", false},
        {"", false},  // dropped connection
    };
    for (const auto& c : cases) {
        RawNode node(always(c.raw));
        auto got = get_coins(node.url(), "w");
        EXPECT_EQ(got.has_value(), c.usable) << c.raw;
        if (got) {
            EXPECT_EQ(*got, (CoinMap{{5, {}}}));
        }
    }
    EXPECT_FALSE(get_coins(dead_url(), "w").has_value());
    EXPECT_FALSE(get_coins("not a url", "w").has_value());
    EXPECT_FALSE(get_coins("ftp://127.0.0.1:1", "w").has_value());
}

TEST(NodeClient, PostIsJudgedByStatus200Only) {
    struct Case {
        std::string raw;
        std::optional<std::string> failure;  // none: accepted
    };
    const std::vector<Case> cases = {
        {reply(200, ""), std::nullopt},
        {reply(200, "anything at all"), std::nullopt},
        {reply(204, ""), "node error"},
        {reply(201, "created"), "created"},
        {reply(400, "bad coin"), "bad coin"},
        {reply(500, ""), "node error"},
        // A broken body of a refusal is no text to show.
        {"HTTP/1.1 400 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort", "node error"},
    };
    const std::vector<Transaction> group = {
        {random_u256(), from_u64(0), random_u256(), random_u256()}};
    for (const auto& c : cases) {
        RawNode node(always(c.raw));
        auto status = post_transactions(node.url(), group);
        ASSERT_EQ(status.has_value(), !c.failure) << c.raw;
        if (!status) {
            EXPECT_EQ(status.error().describe(), *c.failure);
        }
        const auto requests = node.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(request_line(requests[0]), "POST /client/send HTTP/1.1");
        EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos);
        EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + dump_transactions(group)));
    }
    EXPECT_FALSE(post_transactions(dead_url(), group).has_value());
}

TEST(NodeClient, BodiesAreCappedAt64MiB) {
    const std::string at_cap(kMaxResponseBody, ' ');
    {
        RawNode node(always(reply(200, at_cap)));
        auto got = http_request(node.url(), std::nullopt);
        ASSERT_TRUE(got.has_value());
        EXPECT_FALSE(got->body_failure.has_value());
        EXPECT_EQ(got->body.size(), kMaxResponseBody);
    }
    {
        RawNode node(always(reply(200, at_cap + "[]")));
        auto got = get_node_list(node.url());
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(got.error().describe().find("64 MiB"), std::string::npos);
    }
}

TEST(NodeClient, NodeListMustBeAnArrayOfStrings) {
    for (const std::string body : {"{}", "[1]", "[\"a\",null]", "\"a\"", "[\"a\"] x"}) {
        RawNode node(always(reply(200, body)));
        EXPECT_FALSE(get_node_list(node.url()).has_value()) << body;
    }
}

TEST(NodeClient, FirstAnswerRuleAsksInOrderAndStopsAtTheFirstUsableAnswer) {
    RawNode html(always(reply(404, "<html></html>")));
    RawNode good(always(reply(500, "{\"1\":[]}")));
    RawNode later(always(reply(200, "{\"2\":[]}")));
    const std::vector<std::string> nodes = {dead_url(), html.url(), good.url(), later.url()};
    EXPECT_EQ(first_coins(nodes, "w"), (CoinMap{{1, {}}}));
    EXPECT_EQ(html.requests().size(), 1u);
    EXPECT_EQ(later.requests().size(), 0u);
    EXPECT_EQ(first_coins({}, "w"), std::nullopt);
    EXPECT_EQ(first_coins({html.url()}, "w"), std::nullopt);
    EXPECT_EQ(first_coin_info({html.url(), good.url()}, random_u256()), std::nullopt);
}

TEST(NodeClient, EveryNodeRuleCountsAcceptances) {
    RawNode refuses(always(reply(400, "no")));
    RawNode accepts(always(reply(200, "")));
    const std::vector<Transaction> group = {
        {random_u256(), from_u64(1), random_u256(), random_u256()}};
    EXPECT_EQ(post_to_every_node({accepts.url(), dead_url(), refuses.url(), accepts.url()}, group),
              2u);
    EXPECT_EQ(refuses.requests().size(), 1u);
    EXPECT_EQ(accepts.requests().size(), 2u);
    EXPECT_EQ(post_to_every_node({}, group), 0u);
}

}  // namespace
}  // namespace tamzo
