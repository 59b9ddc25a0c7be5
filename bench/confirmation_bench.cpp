// A mining pass's confirmations against the local node, served in this process on 127.0.0.1
// (port 0) from node/'s library with an empty book, so that it answers every question with a 404
// ("not recorded"), as it does for coins nobody has submitted yet.
//
// - BM_Pass/60000: one pass over 60,000 cached coins of an order below the fee order (asked
//   about, never sent), on the run's confirmation threads: the pass's wall time, save included
//   (an in-memory one here).
// - BM_OneAtATime/6000: the reference that pass replaces, the same questions one after another
//   on a fresh connection each (get_coin_info by the first-answer rule), over a tenth of the
//   coins. The summary compares the two per coin.
// - BM_HangingNodeFirst: a node that takes every connection and never answers is listed before
//   the local node, and 40 pairs wait to be sent: the time from the start of the pass to the
//   first group the local node has answered (the goal: within 45 s; the wait for the hanging
//   node's questions is one time limit, 30 s).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "node/server.hpp"
#include "src/mining/engine.hpp"
#include "src/net/node_client.hpp"
#include "tests/support/coin_cache.hpp"

namespace {

using namespace tamzo;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The local node on a port of its own, stopped when this goes.
class LocalNode {
  public:
    LocalNode() : service_(node::Ledger(), std::nullopt, node::Rehearsal{}) {
        service_.attach(server_);
        // The node writes a line per request; 60,000 of them would bury the figures.
        server_.set_logger([](const httplib::Request&, const httplib::Response&) {});
        const int port = server_.bind_to_any_port("127.0.0.1");
        url_ = "http://127.0.0.1:" + std::to_string(port);
        service_.set_urls({url_});
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LocalNode(const LocalNode&) = delete;
    LocalNode& operator=(const LocalNode&) = delete;
    ~LocalNode() {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] const std::string& url() const { return url_; }

  private:
    node::NodeService service_;
    httplib::Server server_;
    std::string url_;
    std::thread thread_;
};

// A node that hangs: the kernel completes every connection into the listening socket's queue and
// the requests sit there unread, so no answer ever comes.
class HangingNode {
  public:
    HangingNode() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        (void)::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        (void)::listen(listener_, 64);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    HangingNode(const HangingNode&) = delete;
    HangingNode& operator=(const HangingNode&) = delete;
    ~HangingNode() { ::close(listener_); }
    [[nodiscard]] const std::string& url() const { return url_; }

  private:
    int listener_ = -1;
    std::string url_;
};

U256 coin_in_range(const U256& wallet) {
    U256 coin = random_u256();
    coin.limbs[2] = wallet.limbs[2];
    coin.limbs[3] = wallet.limbs[3];
    return coin;
}

// A run's engine against real nodes, with the threads a pass needs and an in-memory cache file.
struct Run {
    Run(std::vector<std::string> nodes, CoinMap coins, uint64_t fee_order)
        : file(coins),
          engine(MiningSetup{.wallet = get_public(key),
                             .private_key = key,
                             .receiver = get_public(key),
                             .fee_order = fee_order,
                             .validators = nodes},
                 std::move(coins),
                 MiningPorts{
                     .coin_info = network_questions(),
                     .submit =
                         [this](const std::string& node, const std::vector<Transaction>& group) {
                             (void)post_transactions(node, group);
                             std::lock_guard guard(lock);
                             if (!first_answered.contains(node))
                                 first_answered[node] = Clock::now();
                         },
                     .save = [this](const CoinChanges& changes) -> Result<CoinMap> {
                         return apply_changes(file, changes);
                     },
                     .print = [](std::string_view) -> Status { return {}; },
                 }) {
        for (size_t i = 0; i < kConfirmThreads; ++i)
            threads.emplace_back([this](std::stop_token stop) { engine.confirmer_loop(stop); });
        for (size_t i = 0; i < kSenderThreads; ++i)
            threads.emplace_back([this](std::stop_token stop) { engine.sender_loop(stop); });
    }

    static inline const U256 key = random_private_key();
    CoinMap file;
    std::mutex lock;
    std::map<std::string, Clock::time_point> first_answered;
    MiningEngine engine;
    // Last: stopped and joined before the engine goes.
    std::vector<std::jthread> threads;
};

struct Figures {
    double pass_seconds = 0;
    size_t pass_coins = 0;
    double one_at_a_time_seconds = 0;
    size_t one_at_a_time_coins = 0;
    double hanging_first_seconds = 0;
};
Figures figures;

CoinMap cached_coins(size_t count, uint64_t order) {
    const U256 wallet = get_public(Run::key);
    CoinMap coins;
    for (size_t i = 0; i < count; ++i)
        coins[order].insert(coin_in_range(wallet));
    return coins;
}

void BM_Pass(benchmark::State& state) {
    LocalNode node;
    const auto count = static_cast<size_t>(state.range(0));
    Run run({node.url()}, cached_coins(count, 12), 40);
    for (auto _ : state) {
        const auto start = Clock::now();
        run.engine.submission_pass();
        figures.pass_seconds = seconds_since(start);
        figures.pass_coins = count;
    }
    state.counters["coins_per_s"] = static_cast<double>(count) / figures.pass_seconds;
}

void BM_OneAtATime(benchmark::State& state) {
    LocalNode node;
    const auto count = static_cast<size_t>(state.range(0));
    const CoinMap coins = cached_coins(count, 12);
    const std::vector<std::string> nodes{node.url()};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& [order, set] : coins) {
            for (const U256& coin : set)
                benchmark::DoNotOptimize(first_coin_info(nodes, coin));
        }
        figures.one_at_a_time_seconds = seconds_since(start);
        figures.one_at_a_time_coins = count;
    }
    state.counters["coins_per_s"] = static_cast<double>(count) / figures.one_at_a_time_seconds;
}

void BM_HangingNodeFirst(benchmark::State& state) {
    LocalNode node;
    HangingNode hanging;
    constexpr uint64_t kFee = 20;
    CoinMap coins = cached_coins(40, kFee);
    coins[kFee + 1] = cached_coins(40, kFee + 1)[kFee + 1];
    Run run({hanging.url(), node.url()}, coins, kFee);
    for (auto _ : state) {
        const auto start = Clock::now();
        run.engine.submission_pass();
        while (true) {
            {
                std::lock_guard guard(run.lock);
                if (auto at = run.first_answered.find(node.url()); at != run.first_answered.end()) {
                    figures.hanging_first_seconds =
                        std::chrono::duration<double>(at->second - start).count();
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.counters["first_group_s"] = figures.hanging_first_seconds;
}

void timed(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_Pass)->Apply(timed)->Arg(60000);
BENCHMARK(BM_OneAtATime)->Apply(timed)->Arg(6000);
BENCHMARK(BM_HangingNodeFirst)->Apply(timed);

void print_summary() {
    std::printf("\nConfirmation questions against the local node:\n");
    if (figures.pass_coins > 0) {
        std::printf("  a pass over %zu coins: %.2f s (%.0f coins/s)\n", figures.pass_coins,
                    figures.pass_seconds,
                    static_cast<double>(figures.pass_coins) / figures.pass_seconds);
    }
    if (figures.one_at_a_time_coins > 0) {
        const double rate =
            static_cast<double>(figures.one_at_a_time_coins) / figures.one_at_a_time_seconds;
        std::printf("  one at a time, a fresh connection each: %zu coins in %.2f s (%.0f coins/s)",
                    figures.one_at_a_time_coins, figures.one_at_a_time_seconds, rate);
        if (figures.pass_coins > 0) {
            std::printf("; the pass is %.1f times as fast",
                        static_cast<double>(figures.pass_coins) / figures.pass_seconds / rate);
        }
        std::printf("\n");
    }
    if (figures.hanging_first_seconds > 0) {
        std::printf(
            "  a hanging node first: the first group answered by the local node after "
            "%.1f s (goal: 45 s)\n",
            figures.hanging_first_seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!initialize_interleaved(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    print_summary();
    benchmark::Shutdown();
    return 0;
}
