/*
 * Runs the client's request functions against scripted nodes that answer with raw HTTP text, so a
 * broken reply can be produced as easily as a good one. A test gives RawNode a handler from
 * request text to raw reply, passes the node's URL to the function under test, then checks the
 * result and often the requests the node recorded. The tests start with single requests and what
 * counts as an answer, then cover rules over lists of nodes, and end with building signed
 * transactions from a plan, a wallet and the counters that nodes report.
 */
#include "src/net/node_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "core/random.hpp"
#include "core/schema.hpp"
#include "raw_node.hpp"
#include "src/commands/words.hpp"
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

// The handler chooses its reply by the start of the request. The two coin queries fall through to
// the empty object, which get_coins must accept as a wallet without coins.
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
    // The repeated "a" must come back twice and in place: the list is neither sorted nor stripped
    // of duplicates.
    EXPECT_EQ(get_node_list(node.url()), (std::vector<std::string>{"a", "b", "a"}));
    ASSERT_TRUE(get_coins(node.url() + "/", "x").has_value());

    const auto requests = node.requests();
    // The requests are recorded in call order, so the indexes below match the four calls above.
    // The count is asserted first because a shorter list would be read past its end.
    ASSERT_EQ(requests.size(), 4u);
    // A wallet is typed text: it stays one value of the query, whatever it holds.
    EXPECT_EQ(request_line(requests[0]), "GET /client/coins?wallet=A%20B%26c%3Dd%23e HTTP/1.1");
    EXPECT_EQ(request_line(requests[1]), "GET /coin/info?coin=" + to_hex(coin) + " HTTP/1.1");
    EXPECT_EQ(request_line(requests[2]), "GET /node/list HTTP/1.1");
    // The base URL is joined as given: its trailing slash stays and the path begins with two.
    EXPECT_EQ(request_line(requests[3]), "GET //client/coins?wallet=x HTTP/1.1");
}

// get_coins must give a map exactly when the whole body reads as one. A newline after the object
// is accepted, while a second object after it or a negative order makes the answer unusable.
TEST(NodeClient, GetAnswersAreJudgedByTheirBodyAlone) {
    struct Case {
        // The complete reply as sent, status line included, so a case can also be cut short or be
        // no HTTP at all.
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
    // A refused connection, text that is no URL and a scheme other than http all come back as a
    // plain failure value, not as an exception.
    EXPECT_FALSE(get_coins(dead_url(), "w").has_value());
    EXPECT_FALSE(get_coins("not a url", "w").has_value());
    EXPECT_FALSE(get_coins("ftp://127.0.0.1:1", "w").has_value());
}

// The confirmation question of a mining run reads the status first: a 404 is the node's word
// that it has no record of the coin, whatever the page says; a server error is no answer, even
// with a good body. A refused connection is told apart from a bad answer.
TEST(NodeClient, CoinQuestionsReadA404AsNoRecordAndA5xxAsNoAnswer) {
    const std::string info =
        "{\"owner\":\"" + to_hex(random_u256()) + "\",\"order\":3,\"counter\":9}";
    struct Case {
        std::string raw;
        // Three outcomes are told apart: a failure, an answer without a record, and an answer with
        // one. The CoinInfo{} in the first case only marks that a record is expected; its fields
        // are not compared.
        CoinAnswer expected;
    };
    const std::vector<Case> cases = {
        {reply(200, info), CoinInfo{}},
        {reply(404, "<html><body>Not Found</body></html>"), std::nullopt},
        {reply(404, info), std::nullopt},
        {reply(500, info), fail(FailureKind::NodeError)},
        {reply(503, ""), fail(FailureKind::NodeError)},
        {reply(200, "<html></html>"), fail(FailureKind::Unreadable)},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + info,
         fail(FailureKind::RequestFailed)},
        {"", fail(FailureKind::RequestFailed)},  // dropped connection
    };
    // One object asks in all the cases, so a question that follows a cut or dropped reply must
    // still get its own proper answer.
    CoinQuestions questions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        RawNode node(always(c.raw));
        const CoinAnswer got = questions.ask(node.url(), random_u256());
        // The branches below look into the expected side according to what was got, so both must
        // agree on success or failure before that.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) {
            EXPECT_EQ(got.error().kind, c.expected.error().kind) << got.error().detail;
            // No answer of a node that answers, though badly: not to be passed over in a round.
            EXPECT_NE(got.error().kind, FailureKind::Unresponsive) << got.error().detail;
        } else if (c.expected->has_value()) {
            ASSERT_TRUE(got->has_value());
            EXPECT_EQ((*got)->counter, 9u);
        } else {
            EXPECT_FALSE(got->has_value());
        }
    }
    const CoinAnswer refused = questions.ask(dead_url(), random_u256());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, FailureKind::Unresponsive);
}

// Questions from one thread to a node that keeps connections alive go over one connection.
TEST(NodeClient, CoinQuestionsKeepTheirConnection) {
    // This test needs a server that keeps a connection open between requests, which httplib's own
    // server does.
    httplib::Server server;
    // The limit must stay above the 20 questions below, or the server itself would close the
    // connection and a second port would appear.
    server.set_keep_alive_max_count(100);
    std::mutex lock;
    // A new connection normally comes from a new client port, so the number of distinct ports
    // stands for the number of connections. Handlers run on the server's own threads, hence the
    // lock around the insert.
    std::set<int> client_ports;
    server.Get("/coin/info", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard guard(lock);
            client_ports.insert(request.remote_port);
        }
        response.status = 404;
    });
    // Binding comes before the thread starts, so the port is known and taken by the time the first
    // question is sent.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    {
        CoinQuestions questions;
        for (int i = 0; i < 20; ++i) {
            const CoinAnswer got = questions.ask(url, random_u256());
            EXPECT_TRUE(got.has_value() && !got->has_value());
        }
    }  // closes the connection, which the server would otherwise wait for
    // stop() makes listen_after_bind return, which lets join() finish. After the join no handler
    // is running, so the set can be read without the lock.
    server.stop();
    serving.join();
    EXPECT_EQ(client_ports.size(), 1u);
}

// Other 2xx statuses count as refusals too. The failure text is the reply's body if it has a
// complete one, otherwise "node error": 201 with "created" gives "created", 204 without a body
// gives "node error".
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
            EXPECT_EQ(describe(status.error()), *c.failure);
        }
        const auto requests = node.requests();
        // Exactly one request per call: a refusal or a broken body must not lead to a second
        // sending of the group.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(request_line(requests[0]), "POST /client/send HTTP/1.1");
        EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos);
        // What follows the blank line after the headers must be the dumped group byte for byte,
        // with nothing added.
        EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + dump_transactions(group)));
    }
    EXPECT_FALSE(post_transactions(dead_url(), group).has_value());
}

TEST(NodeClient, BodiesAreCappedAt64MiB) {
    const std::string at_cap(kMaxResponseBody, ' ');
    {
        // A body of exactly the cap is still accepted. http_request is called directly because
        // spaces alone would not parse as an answer.
        RawNode node(always(reply(200, at_cap)));
        auto got = http_request(node.url(), std::nullopt);
        ASSERT_TRUE(got.has_value());
        EXPECT_FALSE(got->body_failure.has_value());
        EXPECT_EQ(got->body.size(), kMaxResponseBody);
    }
    {
        // Two bytes over the cap. Leading spaces before an empty array are valid JSON, so only the
        // size can make this answer fail, and the message must name the limit.
        RawNode node(always(reply(200, at_cap + "[]")));
        auto got = get_node_list(node.url());
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(describe(got.error()).find("64 MiB"), std::string::npos);
    }
}

TEST(NodeClient, NodeListMustBeAnArrayOfStrings) {
    // One element of the wrong type spoils the whole list instead of being skipped, and so does
    // text after the closing bracket.
    for (const std::string body : {"{}", "[1]", "[\"a\",null]", "\"a\"", "[\"a\"] x"}) {
        RawNode node(always(reply(200, body)));
        EXPECT_FALSE(get_node_list(node.url()).has_value()) << body;
    }
}

// The walk passes the dead node and the HTML page, then takes the map {1: []} from the third node
// despite its status 500. The fourth is never asked.
TEST(NodeClient, FirstAnswerRuleAsksInOrderAndStopsAtTheFirstUsableAnswer) {
    RawNode html(always(reply(404, "<html></html>")));
    RawNode good(always(reply(500, "{\"1\":[]}")));
    RawNode later(always(reply(200, "{\"2\":[]}")));
    const std::vector<std::string> nodes = {dead_url(), html.url(), good.url(), later.url()};
    EXPECT_EQ(first_coins(nodes, "w"), (CoinMap{{1, {}}}));
    // These counts are checked here because the calls further down ask the HTML node again.
    EXPECT_EQ(html.requests().size(), 1u);
    EXPECT_EQ(later.requests().size(), 0u);
    for (const auto& silent : {std::vector<std::string>{}, {html.url()}})
        EXPECT_EQ(first_coins(silent, "w"), std::nullopt);
    // The second node's body is a coin map without owner or counter, so it is no answer to this
    // question, though it was one for first_coins.
    EXPECT_EQ(first_coin_info({html.url(), good.url()}, random_u256()), std::nullopt);
}

TEST(NodeClient, EveryNodeRuleCountsAcceptances) {
    RawNode refuses(always(reply(400, "no")));
    RawNode accepts(always(reply(200, "")));
    const std::vector<Transaction> group = {
        {random_u256(), from_u64(1), random_u256(), random_u256()}};
    // Neither the dead node nor the refusal stops the round. The accepting node is listed twice,
    // so it is sent the group twice and counts twice, which gives 2.
    EXPECT_EQ(post_to_every_node({accepts.url(), dead_url(), refuses.url(), accepts.url()}, group),
              2u);
    EXPECT_EQ(refuses.requests().size(), 1u);
    EXPECT_EQ(accepts.requests().size(), 2u);
    EXPECT_EQ(post_to_every_node({}, group), 0u);
}

// A node that reports counter 7 for every coin and records which coins were asked for.
std::string info_reply(const std::string&) {
    // A U256 is written as 64 hex digits, so this is a well-formed owner.
    const std::string owner(64, 'A');
    return reply(200, "{\"owner\":\"" + owner + "\",\"order\":1,\"counter\":7}");
}

// Skips the five characters of "coin=" and takes the 64 digits after them. The request must
// contain that parameter.
std::string asked_coin(const std::string& request) {
    const size_t at = request.find("coin=");
    return request.substr(at + 5, 64);
}

TEST(NodeClient, BuildSignsEveryPlannedCoinForTheCounterTheNodesReport) {
    const U256 key = random_private_key();
    RawNode node(info_reply);
    const CoinMap coins{{18, {random_u256(), random_u256(), random_u256()}}, {19, {random_u256()}}};
    const Plan plan = merge_plan(20, 18);
    // The dead node comes first, so each counter has to be fetched from the second one.
    auto built = build_transactions(plan, key, coins, {dead_url(), node.url()});
    // The outer value is missing when building fails, the inner one when no node answers; both
    // must be there before the group is read.
    ASSERT_TRUE(built.has_value() && built->has_value());
    const std::vector<Transaction>& group = **built;
    ASSERT_EQ(group.size(), plan.size());
    // The choice of coins is replayed on a copy: taking a coin of each planned order in turn must
    // give the same coins as the built group.
    CoinMap left = coins;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Transaction& t = group[i];
        EXPECT_EQ(t.coin, take_coin(left, plan[i].order).value());
        EXPECT_EQ(t.addr, plan[i].addr);
        // The signer is worked out for counter 7, the one info_reply reports. A signature made for
        // another counter would not lead back to this key.
        EXPECT_EQ(transfer_signer(t, 7), get_public(key));
        EXPECT_EQ(asked_coin(node.requests()[i]), to_hex(t.coin));
    }
}

TEST(NodeClient, BuildFailsForAMissingCoinAndRefusesWhenNoNodeAnswers) {
    const U256 key = random_private_key();
    RawNode node(info_reply);
    const CoinMap one_of_order_3{{3, {random_u256()}}};
    // This plan needs more coins of order 3 than the single one held, which is an error even
    // though the node answers.
    auto missing = build_transactions(send_plan(3, U256{}, 3), key, one_of_order_3, {node.url()});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(describe(missing.error()),
              "Custom { kind: Other, error: \"not enough coins: the wallet holds no further coin "
              "of order 3 (" +
                  coin_symbol(3) + ")\" }");
    // Here the one coin is enough, but no node reports its counter. That is not an error: the
    // result is a value that holds no group.
    auto unanswered =
        build_transactions(send_plan(3, U256{}, std::nullopt), key, one_of_order_3, {dead_url()});
    ASSERT_TRUE(unanswered.has_value());
    EXPECT_EQ(*unanswered, std::nullopt);
}

}  // namespace
}  // namespace tamzo
