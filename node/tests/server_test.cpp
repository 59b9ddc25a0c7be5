/*
 * Runs the node's service behind a real HTTP server on the loopback address and talks to it as a
 * client would. RunningNode owns the service, the server and the thread that listens; ServerTest
 * prepares a signed mining group and a folder for state files. Without a state path a node keeps
 * its book in memory only. The last test checks endpoint texts and needs no server.
 */
#include "node/server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/transfer.hpp"
#include "ledger_helpers.hpp"
#include "node/state_file.hpp"

namespace tamzo::node {
namespace {

using test::mine;
using test::sign;

constexpr uint64_t kMinOrder = 4;

// A node on an ephemeral loopback port, stopped when the test ends.
class RunningNode {
  public:
    explicit RunningNode(std::optional<std::filesystem::path> state = std::nullopt,
                         Rehearsal rehearsal = {})
        : service_(Ledger(kMinOrder), std::move(state), rehearsal) {
        // Routes are attached before listening starts. The port must be bound before set_urls(),
        // because the system picks it and the URL has to carry the real number.
        service_.attach(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        service_.set_urls({endpoint_url({"127.0.0.1", port_})});
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server is running, for about 2 seconds at most (1000 turns of 2 ms), so
        // that a test does not send requests or stop the node too early.
        for (int i = 0; i < 1000 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~RunningNode() {
        // Stopping makes the listening call return, so that join() can finish. A std::thread
        // destroyed while still joinable would end the whole program.
        server_.stop();
        thread_.join();
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(10, 0);
        return c;
    }
    int port() const { return port_; }

  private:
    // Declared before the server and so destroyed after it, since the server's handlers point into
    // the service.
    NodeService service_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class ServerTest : public ::testing::Test {
  protected:
    test::Wallet miner = test::wallet(11);
    test::Wallet alice = test::wallet(12);
    // Members are initialised in the order of declaration, so the wallets must come before the
    // coins, and the coins before mined_group. Streams 0 and 1 keep the coin and the fee distinct.
    U256 coin = mine(miner, kMinOrder, 0);
    U256 fee = mine(miner, kMinOrder, 1);
    std::string mined_group =
        dump_transactions({sign(miner, coin, alice.address, 0), sign(miner, fee, kFeeAddress, 0)});
    // The test's name is part of the path, so tests of this fixture do not share state files.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("tamzo-node-server-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { std::filesystem::create_directories(folder); }
    // Runs after the test body, whose local nodes are stopped by then, so no node is still writing
    // here.
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(ServerTest, ServesTheFourEndpoints) {
    RunningNode node;
    auto c = node.client();

    auto list = c.Get("/node/list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->body, "[\"http://127.0.0.1:" + std::to_string(node.port()) + "\"]");

    // Asked before the group is sent: the same coin must be unknown now and found further down.
    auto unknown = c.Get("/coin/info?coin=" + to_hex(coin));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, R"({"error":"unknown coin"})");

    auto empty = c.Get("/client/coins?wallet=" + to_hex(alice.address));
    ASSERT_TRUE(empty);
    // A wallet the book has never seen is answered like an empty one, not with 404.
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->body, "{}");

    auto sent = c.Post("/client/send", mined_group, "application/json");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << sent->body;

    auto coins = c.Get("/client/coins?wallet=" + to_hex(alice.address));
    ASSERT_TRUE(coins);
    auto map = parse_coin_map(coins->body);
    ASSERT_TRUE(map.has_value()) << coins->body;
    // The order is the one for the miner's address, although alice owns the coin.
    EXPECT_EQ(*map, (CoinMap{{coin_order(coin, miner.address), {coin}}}));

    auto info = c.Get("/coin/info?coin=" + to_hex(coin));
    ASSERT_TRUE(info);
    auto read = parse_coin_info(info->body);
    ASSERT_TRUE(read.has_value()) << info->body;
    EXPECT_EQ(read->owner, alice.address);
    EXPECT_EQ(read->counter, 1u);

    // Every node URL of the client gets the same group; only the first one can be taken.
    auto again = c.Post("/client/send", mined_group, "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);
    // The body is one line closed by one newline, so the refusal reason holds none itself.
    EXPECT_EQ(std::count(again->body.begin(), again->body.end(), '\n'), 1) << again->body;
}

TEST_F(ServerTest, RefusesUnreadableRequests) {
    RunningNode node;
    auto c = node.client();
    // In turn: no parameter, 2 digits, 63 digits (one short), and the full 64 with a letter that
    // is not hex.
    const std::vector<std::string> paths = {"/client/coins", "/client/coins?wallet=12",
                                            "/coin/info?coin=" + std::string(63, 'A'),
                                            "/coin/info?coin=" + std::string(64, 'G')};
    for (const std::string& path : paths) {
        auto answer = c.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << path;
    }
    // Valid JSON but not a valid group, so it is the parser of transactions that refuses it.
    auto garbage = c.Post("/client/send", "[{\"coin\":1}]", "application/json");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 400);
    EXPECT_EQ(std::count(garbage->body.begin(), garbage->body.end(), '\n'), 1) << garbage->body;
}

TEST_F(ServerTest, AcceptedGroupsAreSavedOrNotTaken) {
    const auto file = folder / "ledger.json";
    {
        // The inner block stops the node before the file is read, so the check rests on what was
        // saved and not on the node's memory.
        RunningNode node(file);
        auto sent = node.client().Post("/client/send", mined_group, "application/json");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, 200);
    }
    auto saved = load_ledger(file, kMinOrder);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->find(coin)->owner, alice.address);

    // When the book cannot be saved the client hears so, and the group is not taken.
    RunningNode broken(folder / "absent" / "ledger.json");
    // The folder "absent" is never created, so the node starts with an empty book and fails only
    // when it tries to save.
    auto c = broken.client();
    auto sent = c.Post("/client/send", mined_group, "application/json");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 500);
    // The coin is still unknown, so the failed save did not change the book in memory either.
    EXPECT_EQ(c.Get("/coin/info?coin=" + to_hex(coin))->status, 404);
}

TEST_F(ServerTest, RehearsedFailuresAnswer500) {
    RunningNode node(std::nullopt, Rehearsal{.delay_ms = 0, .fail_rate = 1.0});
    auto c = node.client();
    const std::vector<std::string> paths = {"/node/list",
                                            "/client/coins?wallet=" + to_hex(alice.address)};
    for (const std::string& path : paths) {
        auto answer = c.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500);
    }
    // The other tests use this same group successfully, so the 500 comes from the rehearsal and
    // not from the group.
    auto sent = c.Post("/client/send", mined_group, "application/json");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 500);
}

TEST(Endpoint, ParsesHostAndPort) {
    auto plain = parse_endpoint("127.0.0.2:5773");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->host, "127.0.0.2");
    EXPECT_EQ(plain->port, 5773);
    EXPECT_EQ(endpoint_url(*plain), "http://127.0.0.2:5773");
    auto v6 = parse_endpoint("[::1]:0");
    ASSERT_TRUE(v6.has_value());
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(endpoint_url({"::1", 80}), "http://[::1]:80");
    // The first two have no colon, the third has no host, and the rest have a port that is empty,
    // not a number, one above 65535 or negative.
    for (const char* bad : {"", "5772", ":5772", "host:", "host:x", "host:65536", "host:-1"}) {
        EXPECT_FALSE(parse_endpoint(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tamzo::node
