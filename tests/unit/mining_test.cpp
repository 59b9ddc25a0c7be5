#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/coin.hpp"
#include "core/hash.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "src/commands/words.hpp"
#include "src/mining/engine.hpp"
#include "src/mining/sender_pool.hpp"
#include "tests/support/coin_cache.hpp"

namespace tamzo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMZO_TEST_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define TAMZO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TAMZO_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAMZO_TEST_ASAN 1
#endif

// How long a test waits for the engine's threads before it gives up. Sanitizer builds run the
// search and the signing many times slower, and the machine may be running a build beside them.
#if defined(TAMZO_TEST_TSAN)
constexpr double kBuildSlowdown = 10;
#elif defined(TAMZO_TEST_ASAN)
constexpr double kBuildSlowdown = 4;
#else
constexpr double kBuildSlowdown = 1;
#endif

// TAMZO_TEST_SLOWDOWN, as the end-to-end suites read it: a further factor for a machine known
// to be slow or crowded. Anything else than a number of at least 1 stops the tests at once,
// rather than leaving them with deadlines nobody asked for.
double machine_slowdown() {
    const char* text = std::getenv("TAMZO_TEST_SLOWDOWN");
    if (text == nullptr || *text == '\0')
        return 1;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    if (*end != '\0' || !(factor >= 1)) {
        std::fprintf(stderr, "TAMZO_TEST_SLOWDOWN must be a number of at least 1, not %s\n", text);
        std::exit(2);
    }
    return factor;
}

const double kSlowdown = kBuildSlowdown * machine_slowdown();
const auto kPatience =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(30) * kSlowdown);

std::string seconds_text(std::chrono::milliseconds patience) {
    return std::to_string(patience.count() / 1000) + " s";
}

// Polls `done` until it holds. When the deadline passes first: a failure that says what was
// awaited, and false, so that the test does not go on as though it had come.
template <class Done>
bool wait_until(Done done, std::string_view what, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "gave up after " << seconds_text(patience) << " waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The same on a condition variable, for waits on the fake world's state.
template <class Done>
bool wait_on(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Done done,
             std::string_view what) {
    if (changed.wait_for(lock, kPatience, done))
        return true;
    ADD_FAILURE() << "gave up after " << seconds_text(kPatience) << " waiting for " << what;
    return false;
}

// The threads of this process now, as the kernel counts them.
size_t process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:"))
            return std::stoul(line.substr(8));
    }
    return 0;
}

// A coin in the wallet's range (same upper 128 bits), or outside it when `inside` is false.
U256 coin_of(const U256& wallet, bool inside = true) {
    U256 coin = random_u256();
    coin.limbs[2] = wallet.limbs[2];
    coin.limbs[3] = wallet.limbs[3] ^ (inside ? 0 : uint64_t{1} << 63);
    return coin;
}

constexpr const char* kLostOutput = "cannot write to standard output: No space left on device";

struct Submission {
    std::string node;
    std::vector<Transaction> group;
};

// The nodes and the cache file of a run, as fakes that record what the engine did. Shared by
// pointer because detached sender threads may still hold the submit function.
struct World {
    std::mutex lock;
    std::condition_variable changed;
    // node -> coin -> answer. A node missing here refuses the connection; a coin missing for a
    // node gets a server error, or a 404 from the nodes in `not_knowing`.
    std::map<std::string, std::map<U256, uint64_t>> counters;
    std::set<std::string> not_knowing;
    std::set<std::string> garbled;  // nodes whose answers cannot be read
    // Nodes whose questions wait until taken out of here, then time out.
    std::set<std::string> hanging;
    std::vector<std::pair<std::string, U256>> asked;
    // Questions under way at once, now and at most, and the askers the threads opened.
    size_t asking = 0;
    size_t most_asking = 0;
    size_t askers = 0;
    // How long a question takes, beside the fake's own work.
    std::chrono::microseconds answer_time{0};
    std::vector<Submission> submissions;
    // Submissions under way at once, now and at most.
    size_t submitting = 0;
    size_t most_submitting = 0;
    // The cache file as the fake holds it, and every map a save left in it.
    CoinMap file;
    std::vector<CoinMap> saves;
    std::vector<CoinChanges> changes_saved;
    bool save_fails = false;
    // What the run told of failed saves ("failing: <failure>") and of saves that work again.
    std::vector<std::string> save_reports;
    // When set, printing fails once this many lines were printed, as on a full disk; every call
    // is counted.
    std::optional<size_t> print_fails_after;
    size_t print_calls = 0;
    // While closed, a save waits in the middle, as one on a slow disk does.
    bool gate_open = true;
    size_t saves_waiting = 0;
    // When set, a node reports every coin it was sent as recorded (counter 1).
    bool record_submissions = false;
    size_t recorded_answers = 0;
    std::set<std::pair<std::string, U256>> delivered;
    std::string printed;
    std::vector<FoundCoin> found;

    MiningPorts ports(const std::shared_ptr<World>& self) {
        return MiningPorts{
            .coin_info =
                [self] {
                    {
                        std::lock_guard guard(self->lock);
                        ++self->askers;
                    }
                    return [self](const std::string& node, const U256& coin) {
                        {
                            std::lock_guard guard(self->lock);
                            self->most_asking = std::max(self->most_asking, ++self->asking);
                        }
                        std::this_thread::sleep_for(self->answer_time);
                        std::unique_lock guard(self->lock);
                        auto answer = self->answer(guard, node, coin);
                        --self->asking;
                        return answer;
                    };
                },
            .submit =
                [self](const std::string& node, const std::vector<Transaction>& group) {
                    {
                        std::lock_guard guard(self->lock);
                        self->most_submitting = std::max(self->most_submitting, ++self->submitting);
                    }
                    // As long as a request to a local node takes: long enough for the other
                    // senders to start theirs meanwhile.
                    std::this_thread::sleep_for(200us);
                    std::lock_guard guard(self->lock);
                    --self->submitting;
                    self->submissions.push_back({node, group});
                    for (const auto& t : group)
                        self->delivered.emplace(node, t.coin);
                    self->changed.notify_all();
                },
            .save = [self](const CoinChanges& changes) -> Result<CoinMap> {
                std::unique_lock guard(self->lock);
                ++self->saves_waiting;
                self->changed.notify_all();
                self->changed.wait(guard, [&] { return self->gate_open; });
                --self->saves_waiting;
                if (self->save_fails)
                    return fail(FailureKind::Described, "disk full");
                CoinMap theirs = apply_changes(self->file, changes);
                self->saves.push_back(self->file);
                self->changes_saved.push_back(changes);
                return theirs;
            },
            .saves_failing =
                [self](const Failure& failure) {
                    std::lock_guard guard(self->lock);
                    self->save_reports.push_back("failing: " + describe(failure));
                },
            .saves_resumed =
                [self] {
                    std::lock_guard guard(self->lock);
                    self->save_reports.emplace_back("resumed");
                },
            .print = [self](std::string_view line) -> Status {
                std::lock_guard guard(self->lock);
                if (self->print_fails_after && self->print_calls++ >= *self->print_fails_after)
                    return fail(FailureKind::OutputLost, "No space left on device");
                self->printed += line;
                self->printed += '\n';
                return {};
            },
            .found =
                [self](const FoundCoin& coin) {
                    std::lock_guard guard(self->lock);
                    self->found.push_back(coin);
                },
        };
    }

    CoinAnswer answer(std::unique_lock<std::mutex>& guard, const std::string& node,
                      const U256& coin) {
        asked.emplace_back(node, coin);
        changed.notify_all();
        if (hanging.contains(node)) {
            changed.wait(guard, [&] { return !hanging.contains(node); });
            return fail(FailureKind::Unresponsive);
        }
        if (garbled.contains(node))
            return fail(FailureKind::NodeError);
        if (record_submissions) {
            if (!delivered.contains({node, coin}))
                return CoinInfo{U256{}, 0, 0};
            ++recorded_answers;
            return CoinInfo{U256{}, 0, 1};
        }
        auto known = counters.find(node);
        if (known == counters.end())
            return fail(FailureKind::Unresponsive);
        auto counter = known->second.find(coin);
        if (counter != known->second.end())
            return CoinInfo{U256{}, 0, counter->second};
        if (not_knowing.contains(node))
            return std::nullopt;
        return fail(FailureKind::NodeError);
    }

    // The questions put so far to `node`, and forgets them all.
    size_t take_asked(const std::string& node) {
        std::lock_guard guard(lock);
        const auto count = std::count_if(asked.begin(), asked.end(), [&](const auto& question) {
            return question.first == node;
        });
        asked.clear();
        return static_cast<size_t>(count);
    }

    void release(const std::string& node) {
        std::lock_guard guard(lock);
        hanging.erase(node);
        changed.notify_all();
    }

    std::string take_printed() {
        std::lock_guard guard(lock);
        return std::exchange(printed, {});
    }

    std::string printed_so_far() {
        std::lock_guard guard(lock);
        return printed;
    }

    void set_gate(bool open) {
        std::lock_guard guard(lock);
        gate_open = open;
        changed.notify_all();
    }
    bool wait_for_waiting_save() {
        std::unique_lock guard(lock);
        return wait_on(
            changed, guard, [&] { return saves_waiting > 0; }, "a save to begin");
    }

    // Sender threads send on their own time: wait until `count` submissions arrived.
    std::vector<Submission> wait_for_submissions(size_t count) {
        std::unique_lock guard(lock);
        wait_on(
            changed, guard, [&] { return submissions.size() >= count; },
            std::to_string(count) + " submissions");
        return submissions;
    }

    size_t found_count() {
        std::lock_guard guard(lock);
        return found.size();
    }
};

struct Fixture {
    U256 key = random_private_key();
    U256 wallet = get_public(key);
    U256 receiver = random_u256();
    std::shared_ptr<World> world = std::make_shared<World>();

    MiningEngine engine(CoinMap coins, uint64_t fee_order, std::vector<std::string> nodes,
                        std::chrono::milliseconds pause = kPassPause,
                        const std::function<void(MiningPorts&)>& adjust = {},
                        std::chrono::milliseconds confirmation_wait = kConfirmationWait) {
        world->file = coins;
        MiningPorts ports = world->ports(world);
        if (adjust)
            adjust(ports);
        return MiningEngine(MiningSetup{.wallet = wallet,
                                        .private_key = key,
                                        .receiver = receiver,
                                        .fee_order = fee_order,
                                        .validators = std::move(nodes)},
                            std::move(coins), std::move(ports), pause, confirmation_wait);
    }
};

// The run's confirmation and sender threads, for passes made outside run(); stopped and joined
// when it goes.
struct PassThreads {
    explicit PassThreads(MiningEngine& engine) {
        for (size_t i = 0; i < kConfirmThreads; ++i)
            threads.emplace_back([&engine](std::stop_token stop) { engine.confirmer_loop(stop); });
        for (size_t i = 0; i < kSenderThreads; ++i)
            threads.emplace_back([&engine](std::stop_token stop) { engine.sender_loop(stop); });
    }
    std::vector<std::jthread> threads;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string line(std::string_view prefix, uint64_t order, const U256& coin) {
    return std::string(prefix) + coin_symbol(order) + "-" + to_hex(coin);
}

// Runs the engine on its own threads until `done` holds, then stops it. False, with a failure
// naming `what`, when the deadline came first.
template <class Done>
bool run_until(MiningEngine& engine, uint64_t miners, Done done, std::string_view what) {
    std::stop_source stop;
    Status status;
    std::thread runner([&] { status = engine.run(miners, stop.get_token()); });
    const bool came = wait_until(done, what);
    stop.request_stop();
    runner.join();
    EXPECT_TRUE(status.has_value()) << describe(status.error());
    return came;
}

TEST(MiningPass, FirstReadableAnswerDecidesAndConfirmedCoinsLeave) {
    Fixture f;
    const U256 unrecorded = coin_of(f.wallet);  // "zero" answers counter 0 for it
    const U256 recorded = coin_of(f.wallet);    // only "one" knows it, with counter 5
    const U256 foreign = coin_of(f.wallet, false);
    f.world->garbled = {"garbled"};
    f.world->counters["zero"] = {{unrecorded, 0}};
    f.world->counters["one"] = {{unrecorded, 9}, {recorded, 5}, {foreign, 7}};
    f.world->counters["zero"][foreign] = 7;
    auto engine = f.engine({{9, {unrecorded}}, {12, {recorded}}, {3, {foreign}}}, 40,
                           {"dead", "garbled", "zero", "one"});
    PassThreads threads(engine);

    EXPECT_EQ(engine.submission_pass(), 0u);
    const std::string out = f.world->take_printed();

    // Printed with the symbol of the order it was stored under (12 is B4); the emptied order
    // stays with an empty set, in memory and in the saved file.
    EXPECT_EQ(out, line("Coin confirmed: ", 12, recorded) + "\n");
    const CoinMap expected{{9, {unrecorded}}, {12, {}}, {3, {foreign}}};
    EXPECT_EQ(engine.coins(), expected);
    ASSERT_EQ(f.world->saves.size(), 1u);
    EXPECT_EQ(f.world->saves.back(), expected);

    // Each coin's questions go in list order; the two coins are asked about at once. The dead
    // node is passed over for a coin once a question about the other found it dead.
    std::map<U256, std::vector<std::string>> asked;
    for (const auto& [node, coin] : f.world->asked)
        asked[coin].push_back(node);
    const auto expect_asked = [&](const U256& coin, std::vector<std::string> after_dead) {
        auto& nodes = asked[coin];
        if (!nodes.empty() && nodes.front() == "dead")
            nodes.erase(nodes.begin());
        EXPECT_EQ(nodes, after_dead);
    };
    EXPECT_GE(f.world->take_asked("dead"), 1u);
    expect_asked(unrecorded, {"garbled", "zero"});
    expect_asked(recorded, {"garbled", "zero", "one"});
    // Coins outside the wallet's range are never asked about.
    EXPECT_FALSE(asked.contains(foreign));
}

TEST(MiningPass, EveryPassSavesEvenWithoutNodes) {
    Fixture f;
    const CoinMap coins{{5, {coin_of(f.wallet)}}, {6, {coin_of(f.wallet)}}};
    auto engine = f.engine(coins, 5, {});
    EXPECT_EQ(engine.submission_pass(), 0u);
    EXPECT_EQ(engine.submission_pass(), 0u);
    EXPECT_EQ(f.world->saves, (std::vector<CoinMap>{coins, coins}));
    EXPECT_TRUE(f.world->asked.empty());
    EXPECT_TRUE(f.world->submissions.empty());
}

void expect_signed_for_counter_zero(const Transaction& t, const U256& wallet) {
    auto signer =
        extract_public(transaction_message(t.coin, t.addr, 0), Signature{t.sign_r, t.sign_s});
    ASSERT_TRUE(signer.has_value());
    EXPECT_EQ(*signer, wallet);
}

TEST(MiningPass, PairsCoinsToSendWithFeeCoins) {
    struct Case {
        const char* name;
        size_t to_send;
        size_t fee_coins;
        size_t groups;
    };
    for (const Case& c :
         {Case{"three to send, one fee coin", 3, 1, 1}, Case{"no fee coin", 3, 0, 0},
          Case{"no coin to send", 0, 2, 0}, Case{"two each", 2, 2, 2},
          Case{"one to send, three fee coins", 1, 3, 1}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        constexpr uint64_t fee = 4;
        CoinMap coins{{fee - 2, {coin_of(f.wallet)}},         // below the fee order: kept
                      {fee + 3, {coin_of(f.wallet, false)}},  // another wallet's: kept
                      {fee, {coin_of(f.wallet, false)}}};
        std::set<U256> to_send, fee_coins;
        for (size_t i = 0; i < c.to_send; ++i) {
            U256 coin = coin_of(f.wallet);
            coins[fee + 1 + i % 2].insert(coin);
            to_send.insert(coin);
        }
        for (size_t i = 0; i < c.fee_coins; ++i) {
            U256 coin = coin_of(f.wallet);
            coins[fee].insert(coin);
            fee_coins.insert(coin);
        }
        auto engine = f.engine(coins, fee, {"n1", "n2"});
        PassThreads threads(engine);
        EXPECT_EQ(engine.submission_pass(), c.groups);
        auto submissions = f.world->wait_for_submissions(2 * c.groups);
        ASSERT_EQ(submissions.size(), 2 * c.groups);

        std::map<std::string, std::vector<std::vector<Transaction>>> by_node;
        std::set<U256> sent, paid;
        for (const auto& s : submissions) {
            by_node[s.node].push_back(s.group);
            ASSERT_EQ(s.group.size(), 2u);
            EXPECT_EQ(s.group[0].addr, f.receiver);
            EXPECT_EQ(s.group[1].addr, U256{});
            EXPECT_TRUE(to_send.contains(s.group[0].coin));
            EXPECT_TRUE(fee_coins.contains(s.group[1].coin));
            sent.insert(s.group[0].coin);
            paid.insert(s.group[1].coin);
            for (const auto& t : s.group)
                expect_signed_for_counter_zero(t, f.wallet);
        }
        // Each group goes to every node, and no coin serves twice in one pass.
        EXPECT_EQ(sent.size(), c.groups);
        EXPECT_EQ(paid.size(), c.groups);
        if (c.groups > 0) {
            EXPECT_EQ(by_node["n1"].size(), c.groups);
            EXPECT_EQ(by_node["n2"].size(), c.groups);
        }
        // Submitting takes nothing out of the cache: only confirmation does.
        EXPECT_EQ(engine.coins(), coins);
    }
}

TEST(MiningPass, UnconfirmedCoinsAreSubmittedAgainNextPass) {
    Fixture f;
    const U256 coin = coin_of(f.wallet), fee_coin = coin_of(f.wallet);
    auto engine = f.engine({{8, {coin}}, {7, {fee_coin}}}, 7, {"n1"});
    PassThreads threads(engine);
    EXPECT_EQ(engine.submission_pass(), 1u);
    f.world->wait_for_submissions(1);
    EXPECT_EQ(engine.submission_pass(), 1u);
    auto submissions = f.world->wait_for_submissions(2);
    ASSERT_EQ(submissions.size(), 2u);
    // Fresh nonces: the same transfer is signed differently each time.
    EXPECT_EQ(submissions[0].group[0].coin, submissions[1].group[0].coin);
    EXPECT_NE(submissions[0].group[0].sign_r, submissions[1].group[0].sign_r);
}

// A node listed first that answers for a coin decides it, whatever a node after it says: a 404
// says the node has no record of the coin, like a counter of 0, so a node that lies about every
// coin cannot make the run drop the coins that the first node does not know. Only a node that
// gives no answer passes the coin on.
TEST(MiningConfirmation, TheFirstNodeThatAnswersDecidesA404Too) {
    struct Case {
        const char* first_node;
        std::function<void(World&, const U256&)> arrange;
        bool liar_decides;
    };
    const std::vector<Case> cases{
        {"answers 404",
         [](World& w, const U256&) {
             w.counters["first"] = {};
             w.not_knowing = {"first"};
         },
         false},
        {"answers counter 0", [](World& w, const U256& coin) { w.counters["first"][coin] = 0; },
         false},
        {"answers a server error", [](World& w, const U256&) { w.counters["first"] = {}; }, true},
        {"answers unreadably", [](World& w, const U256&) { w.garbled = {"first"}; }, true},
        {"refuses the connection", [](World&, const U256&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_node);
        Fixture f;
        const U256 coin = coin_of(f.wallet);
        f.world->counters["liar"] = {{coin, 1}};
        c.arrange(*f.world, coin);
        auto engine = f.engine({{12, {coin}}}, 40, {"first", "liar"});
        PassThreads threads(engine);
        engine.submission_pass();
        EXPECT_EQ(f.world->take_printed(),
                  c.liar_decides ? line("Coin confirmed: ", 12, coin) + "\n" : "");
        EXPECT_EQ(engine.coins().at(12).contains(coin), !c.liar_decides);
        EXPECT_EQ(f.world->take_asked("liar"), c.liar_decides ? 1u : 0u);
    }
}

// A node that refuses the connection or times out is asked at most once per confirmation thread
// in a pass (the questions already under way when it first failed), not once per coin; it gets
// its chance again in the next pass. A node that answers badly is asked about every coin.
TEST(MiningConfirmation, AnUnresponsiveNodeIsPassedOverForTheRestOfThePass) {
    Fixture f;
    constexpr size_t kCoins = 64;
    CoinMap coins;
    for (size_t i = 0; i < kCoins; ++i) {
        const U256 coin = coin_of(f.wallet);
        coins[12].insert(coin);
        f.world->counters["n"][coin] = 0;
    }
    f.world->garbled = {"erring"};
    auto engine = f.engine(coins, 40, {"gone", "erring", "n"});
    PassThreads threads(engine);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        engine.submission_pass();
        std::lock_guard guard(f.world->lock);
        std::map<std::string, size_t> asked;
        for (const auto& [node, coin] : f.world->asked)
            ++asked[node];
        f.world->asked.clear();
        EXPECT_GE(asked["gone"], 1u);
        EXPECT_LE(asked["gone"], kConfirmThreads);
        EXPECT_EQ(asked["erring"], kCoins);
        EXPECT_EQ(asked["n"], kCoins);
    }
}

// The questions of a pass run on the confirmation threads, several at once and never more than
// there are threads; each thread opens one asker for all its questions, so it can keep its
// connections.
TEST(MiningConfirmation, QuestionsRunAtOnceOnTheConfirmationThreads) {
    Fixture f;
    CoinMap coins;
    for (size_t i = 0; i < 200; ++i)
        coins[12].insert(coin_of(f.wallet));
    f.world->counters["n"] = {};
    f.world->not_knowing = {"n"};
    f.world->answer_time = std::chrono::milliseconds(1);
    auto engine = f.engine(coins, 40, {"n"});
    PassThreads threads(engine);
    engine.submission_pass();
    engine.submission_pass();
    // A thread that the machine has not run yet opens its asker late.
    wait_until(
        [&] {
            std::lock_guard guard(f.world->lock);
            return f.world->askers == kConfirmThreads;
        },
        "an asker opened by each confirmation thread");
    std::lock_guard guard(f.world->lock);
    EXPECT_EQ(f.world->asked.size(), 400u);
    EXPECT_GT(f.world->most_asking, 1u) << "the questions went one at a time";
    EXPECT_LE(f.world->most_asking, kConfirmThreads);
    EXPECT_EQ(f.world->askers, kConfirmThreads);
}

// A node that never answers holds the questions of a pass, not its sending: once the
// confirmation wait has passed, the pass saves, pairs and sends. The answers that come later
// land in the next pass.
TEST(MiningConfirmation, SendingWaitsForConfirmationsOneWaitAtMost) {
    Fixture f;
    constexpr uint64_t fee = 5;
    const U256 to_send = coin_of(f.wallet), fee_coin = coin_of(f.wallet),
               recorded = coin_of(f.wallet);
    f.world->hanging = {"hang"};
    f.world->counters["n1"] = {{to_send, 0}, {fee_coin, 0}, {recorded, 1}};
    auto engine = f.engine({{fee + 1, {to_send}}, {fee, {fee_coin}}, {fee - 1, {recorded}}}, fee,
                           {"hang", "n1"}, kPassPause, {}, 200ms);
    PassThreads threads(engine);

    EXPECT_EQ(engine.submission_pass(), 1u);
    const auto submissions = f.world->wait_for_submissions(2);
    // The questions are still waiting for the hanging node, the pass is over.
    wait_until(
        [&] {
            std::lock_guard guard(f.world->lock);
            return f.world->asking == 3;
        },
        "a question about each coin waiting at the hanging node");
    {
        std::lock_guard guard(f.world->lock);
        EXPECT_EQ(f.world->saves.size(), 1u);
        EXPECT_EQ(f.world->printed, "");
    }
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_EQ(submissions[0].group[0].coin, to_send);

    // The node times out at last and the next node answers; it then says nothing more of the
    // coin, so that only the first pass's answer can confirm it.
    f.world->release("hang");
    wait_until(
        [&] {
            std::lock_guard guard(f.world->lock);
            return std::count_if(f.world->asked.begin(), f.world->asked.end(),
                                 [](const auto& q) { return q.first == "n1"; }) == 3;
        },
        "the questions of the first pass answered");
    {
        std::lock_guard guard(f.world->lock);
        f.world->counters["n1"][recorded] = 0;
    }
    // The last answer may still be on its way from the thread to the pool.
    wait_until(
        [&] {
            engine.submission_pass();
            return !f.world->printed_so_far().empty();
        },
        "the late answer taken by a pass");
    EXPECT_EQ(f.world->take_printed(), line("Coin confirmed: ", fee - 1, recorded) + "\n");
    EXPECT_FALSE(engine.coins().at(fee - 1).contains(recorded));
}

TEST(MiningCache, CoinIsAnnouncedOnlyOnceSaved) {
    Fixture f;
    auto engine = f.engine({}, 3, {});
    const FoundCoin first{coin_of(f.wallet), 3}, second{coin_of(f.wallet), 4},
        third{coin_of(f.wallet), 3};

    f.world->save_fails = true;
    engine.hand_over(first);
    EXPECT_FALSE(engine.commit());
    engine.hand_over(second);
    EXPECT_FALSE(engine.commit());
    EXPECT_EQ(f.world->take_printed(), "");
    // A run of failed saves is told once; the coins stay in memory.
    EXPECT_EQ(f.world->save_reports, std::vector<std::string>{"failing: disk full"});
    EXPECT_EQ(engine.coins(), (CoinMap{{3, {first.coin}}, {4, {second.coin}}}));

    f.world->save_fails = false;
    engine.hand_over(third);
    EXPECT_TRUE(engine.commit());
    auto lines = lines_of(f.world->take_printed());
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{line("New coin mined: ", 3, first.coin),
                                      line("New coin mined: ", 4, second.coin),
                                      line("New coin mined: ", 3, third.coin)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(f.world->saves.size(), 1u);
    EXPECT_EQ(f.world->saves.back(), (CoinMap{{3, {first.coin, third.coin}}, {4, {second.coin}}}));
    // The end of the failures is told once too.
    EXPECT_TRUE(engine.commit());
    EXPECT_EQ(f.world->save_reports, (std::vector<std::string>{"failing: disk full", "resumed"}));

    // A new failure after a good save is told again.
    f.world->save_fails = true;
    engine.hand_over({coin_of(f.wallet), 5});
    EXPECT_FALSE(engine.commit());
    EXPECT_EQ(f.world->save_reports,
              (std::vector<std::string>{"failing: disk full", "resumed", "failing: disk full"}));
}

TEST(MiningCache, UnsavedCoinConfirmedIsAnnouncedFirst) {
    Fixture f;
    auto engine = f.engine({}, 3, {"n1"});
    PassThreads threads(engine);
    const FoundCoin found{coin_of(f.wallet), 3};
    f.world->save_fails = true;
    engine.hand_over(found);
    EXPECT_FALSE(engine.commit());
    f.world->counters["n1"] = {{found.coin, 1}};
    f.world->take_printed();
    engine.submission_pass();
    EXPECT_EQ(f.world->take_printed(), line("New coin mined: ", 3, found.coin) + "\n" +
                                           line("Coin confirmed: ", 3, found.coin) + "\n");
}

// Other runs on the same home change the file between two saves of this one: what they added
// is kept and acted on, what they confirmed of the coins this run only read does not come back.
TEST(MiningCache, SavesMergeWithWhatOtherRunsWrote) {
    Fixture f;
    const U256 ours = coin_of(f.wallet), theirs = coin_of(f.wallet), gone = coin_of(f.wallet);
    const U256 foreign = coin_of(f.wallet, false);
    auto engine = f.engine({{3, {gone}}}, 3, {"n1"});
    PassThreads threads(engine);
    f.world->file = {{3, {theirs}}, {40, {foreign}}};

    engine.hand_over({ours, 5});
    ASSERT_TRUE(engine.commit());
    const CoinMap merged{{3, {theirs}}, {5, {ours}}, {40, {foreign}}};
    EXPECT_EQ(f.world->file, merged);
    EXPECT_EQ(engine.coins(), merged);
    EXPECT_EQ(f.world->take_printed(), line("New coin mined: ", 5, ours) + "\n");

    // The other run's coin is this run's to confirm as well.
    f.world->counters["n1"] = {{theirs, 2}, {ours, 0}};
    engine.submission_pass();
    EXPECT_EQ(f.world->take_printed(), line("Coin confirmed: ", 3, theirs) + "\n");
    EXPECT_EQ(f.world->changes_saved.back().confirmed, CoinSet{theirs});
    EXPECT_EQ(f.world->file, (CoinMap{{3, {}}, {5, {ours}}, {40, {foreign}}}));

    // A file that lost this run's coin (replaced by hand, say) gets it back with the next save,
    // and a coin this run has seen confirmed stays out even if another run brings it back.
    f.world->file = {{3, {theirs}}};
    f.world->counters["n1"] = {{ours, 0}};
    engine.submission_pass();
    EXPECT_EQ(f.world->file, (CoinMap{{3, {}}, {5, {ours}}}));
    EXPECT_EQ(engine.coins(), f.world->file);
}

// Group commit: coins found while a save is under way wait for it without holding up their
// miners, and the next save carries them all at once (with every earlier coin of the run).
TEST(MiningCache, OneSaveCarriesEveryCoinFoundBeforeItBegan) {
    Fixture f;
    auto engine = f.engine({}, 3, {});
    std::vector<FoundCoin> later;
    for (int i = 0; i < 5; ++i)
        later.push_back({coin_of(f.wallet), 3 + static_cast<uint64_t>(i % 2)});
    const FoundCoin first{coin_of(f.wallet), 3};

    f.world->set_gate(false);
    engine.hand_over(first);
    std::thread writer([&] { EXPECT_TRUE(engine.commit()); });
    f.world->wait_for_waiting_save();
    for (const FoundCoin& coin : later)
        engine.hand_over(coin);
    EXPECT_EQ(f.world->take_printed(), "");
    f.world->set_gate(true);
    writer.join();
    EXPECT_EQ(f.world->take_printed(), line("New coin mined: ", 3, first.coin) + "\n");

    ASSERT_TRUE(engine.commit());
    ASSERT_EQ(f.world->changes_saved.size(), 2u);
    CoinMap expected{{3, {first.coin}}};
    std::vector<std::string> expected_lines;
    for (const FoundCoin& coin : later) {
        expected[coin.order].insert(coin.coin);
        expected_lines.push_back(line("New coin mined: ", coin.order, coin.coin));
    }
    EXPECT_EQ(f.world->changes_saved[1].added, expected);
    auto lines = lines_of(f.world->take_printed());
    std::sort(lines.begin(), lines.end());
    std::sort(expected_lines.begin(), expected_lines.end());
    EXPECT_EQ(lines, expected_lines);
}

// A confirmation made while a save is under way: the file that save returns still holds the
// coin, and neither memory nor the next save may bring it back.
TEST(MiningCache, ConfirmationDuringASaveIsCarriedByTheNext) {
    Fixture f;
    const U256 recorded = coin_of(f.wallet);
    const FoundCoin found{coin_of(f.wallet), 3};
    auto engine = f.engine({{3, {recorded}}}, 3, {"n1"});
    PassThreads threads(engine);
    f.world->counters["n1"] = {{recorded, 1}, {found.coin, 0}};

    f.world->set_gate(false);
    engine.hand_over(found);
    std::thread writer([&] { EXPECT_TRUE(engine.commit()); });
    f.world->wait_for_waiting_save();
    std::thread submitter([&] { engine.submission_pass(); });
    // The confirmation is printed before the pass's own save, which waits for the first.
    wait_until([&] { return !f.world->printed_so_far().empty(); },
               "the confirmation line, printed while the first save hangs");
    f.world->set_gate(true);
    writer.join();
    submitter.join();

    EXPECT_EQ(f.world->saves.front(), (CoinMap{{3, {recorded, found.coin}}}));
    ASSERT_EQ(f.world->changes_saved.size(), 2u);
    EXPECT_EQ(f.world->changes_saved[1].confirmed, CoinSet{recorded});
    EXPECT_EQ(f.world->file, (CoinMap{{3, {found.coin}}}));
    EXPECT_EQ(engine.coins(), f.world->file);
    const auto lines = lines_of(f.world->take_printed());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Coin confirmed: ", 3, recorded)), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("New coin mined: ", 3, found.coin)), 1);
}

// A save that hangs (a stalled disk, a lock held elsewhere) stops no miner until many coins
// wait; once it completes, every coin found meanwhile is saved by a handful of saves and
// announced exactly once.
TEST(MiningRun, MinersNeverWaitForTheDisk) {
    Fixture f;
    auto engine = f.engine({}, 12, {}, 1h);
    f.world->set_gate(false);
    std::stop_source stop;
    std::thread runner([&] { EXPECT_TRUE(engine.run(2, stop.get_token()).has_value()); });
    wait_until([&] { return f.world->found_count() >= 40; }, "40 coins found while a save hangs");
    EXPECT_TRUE(f.world->saves.empty());
    f.world->set_gate(true);
    stop.request_stop();
    runner.join();

    std::set<U256> found, announced;
    for (const FoundCoin& coin : f.world->found)
        found.insert(coin.coin);
    for (const auto& l : lines_of(f.world->take_printed())) {
        ASSERT_TRUE(l.starts_with("New coin mined: ")) << l;
        EXPECT_TRUE(announced.insert(*from_hex(l.substr(l.rfind('-') + 1))).second) << l;
    }
    EXPECT_EQ(announced, found);
    std::set<U256> saved;
    for (const auto& [order, coins] : f.world->file)
        saved.insert(coins.begin(), coins.end());
    EXPECT_EQ(saved, found);
    // The hung save, the pass's and the last one, give or take a few: not one per coin.
    EXPECT_LT(f.world->saves.size(), found.size() / 4);
}

TEST(MiningRun, NoMinerThreadsStillSubmitsTheCache) {
    Fixture f;
    const U256 coin = coin_of(f.wallet), fee_coin = coin_of(f.wallet);
    // The first pass starts at once; the long pause is cut short by the stop.
    auto engine = f.engine({{9, {coin}}, {2, {fee_coin}}}, 2, {"n1", "n2"}, 1h);
    run_until(
        engine, 0,
        [&] {
            std::lock_guard guard(f.world->lock);
            return f.world->submissions.size() >= 2;
        },
        "the cached group submitted to both nodes");
    auto submissions = f.world->wait_for_submissions(2);
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_EQ(submissions[0].group[0].coin, coin);
    EXPECT_EQ(submissions[0].group[1].coin, fee_coin);
}

TEST(MiningRun, MinedCoinsLieInTheRangeAndReachTheFeeOrder) {
    Fixture f;
    constexpr uint64_t fee = 4;
    const U256 other = coin_of(f.wallet, false);
    auto engine = f.engine({{30, {other}}}, fee, {}, 1h);
    run_until(
        engine, 2,
        [&] {
            size_t count = 0;
            for (const auto& [order, coins] : engine.coins())
                count += coins.size();
            return count >= 20;
        },
        "20 coins in the map");
    const auto lines = lines_of(f.world->take_printed());
    const CoinMap coins = engine.coins();
    ASSERT_TRUE(coins.at(30).contains(other));
    size_t mined = 0;
    for (const auto& [order, set] : coins) {
        for (const U256& coin : set) {
            if (coin == other)
                continue;
            ++mined;
            EXPECT_TRUE(validate_coin(coin, f.wallet).has_value());
            EXPECT_EQ(coin_order(coin, f.wallet), order);
            EXPECT_GE(order, fee);
        }
    }
    EXPECT_GE(mined, 20u);
    // Every mined coin was announced (the last save covers them all).
    EXPECT_EQ(lines.size(), mined);
    EXPECT_EQ(f.world->saves.back(), coins);
}

// Many miners, a fast submitter and nodes that record what they are sent: a workout for the
// sanitizers. Every announced coin must end up saved or confirmed. Fee order 16: a few hundred
// coins a second keep every thread busy, while each pass (which signs every pair) stays short.
TEST(MiningRun, MinersAndSubmitterShareTheMapSafely) {
    Fixture f;
    f.world->record_submissions = true;
    auto engine = f.engine({}, 16, {"n1", "n2"}, 2ms);
    run_until(
        engine, 3,
        [&] {
            std::lock_guard guard(f.world->lock);
            return f.world->submissions.size() >= 10 && f.world->saves.size() >= 20 &&
                   f.world->printed.find("Coin confirmed: ") != std::string::npos;
        },
        "10 submissions, 20 saves and a coin confirmed");
    const auto lines = lines_of(f.world->take_printed());
    std::set<U256> announced, confirmed;
    for (const auto& l : lines) {
        auto dash = l.rfind('-');
        ASSERT_NE(dash, std::string::npos) << l;
        auto coin = from_hex(l.substr(dash + 1));
        ASSERT_TRUE(coin.has_value()) << l;
        if (l.starts_with("New coin mined: ")) {
            announced.insert(*coin);
        } else {
            ASSERT_TRUE(l.starts_with("Coin confirmed: ")) << l;
            confirmed.insert(*coin);
        }
    }
    std::set<U256> saved;
    {
        std::lock_guard guard(f.world->lock);
        for (const auto& [order, set] : f.world->saves.back())
            saved.insert(set.begin(), set.end());
    }
    for (const U256& coin : announced) {
        EXPECT_TRUE(saved.contains(coin) || confirmed.contains(coin)) << to_hex(coin);
    }
    EXPECT_FALSE(confirmed.empty());
}

// Thousands of groups in one pass: each goes to every node exactly once, yet never more than
// kSenderThreads submissions are under way and the process never holds more threads than the
// run's own fixed set (one sender thread per group and node was thousands at once).
TEST(MiningRun, SenderThreadsStayFewForThousandsOfGroups) {
    Fixture f;
    constexpr uint64_t fee = 5;
    constexpr size_t kPairs = 1000;
    CoinMap coins;
    for (size_t i = 0; i < kPairs; ++i) {
        coins[fee + 1].insert(coin_of(f.wallet));
        coins[fee].insert(coin_of(f.wallet));
    }
    const std::vector<std::string> nodes{"n1", "n2", "n3"};
    auto engine = f.engine(coins, fee, nodes, 1h);
    // ThreadSanitizer starts a thread of its own at the process's first thread creation; one
    // thread made and joined here keeps it out of the count.
    std::thread([] {}).join();
    const size_t before = process_threads();
    size_t most_threads = 0;
    run_until(
        engine, 0,
        [&] {
            most_threads = std::max(most_threads, process_threads());
            std::lock_guard guard(f.world->lock);
            return f.world->submissions.size() >= kPairs * nodes.size();
        },
        "every group submitted to every node");

    std::lock_guard guard(f.world->lock);
    EXPECT_LE(f.world->most_submitting, kSenderThreads);
    // The runner, the writer, the submitter, the confirmers and the senders.
    EXPECT_LE(most_threads, before + 3 + kConfirmThreads + kSenderThreads);
    std::set<std::pair<std::string, U256>> sent;
    for (const auto& submission : f.world->submissions)
        sent.emplace(submission.node, submission.group[0].coin);
    EXPECT_EQ(f.world->submissions.size(), kPairs * nodes.size());
    EXPECT_EQ(sent.size(), kPairs * nodes.size()) << "a group went twice to the same node";
}

// Runs the engine until it ends by itself; a failure naming `what` when the deadline came first
// (the run is stopped then).
Status run_to_its_end(MiningEngine& engine, uint64_t miners, std::string_view what) {
    std::stop_source stop;
    std::promise<Status> ended;
    auto status = ended.get_future();
    std::thread runner([&] { ended.set_value(engine.run(miners, stop.get_token())); });
    const bool by_itself = status.wait_for(kPatience) == std::future_status::ready;
    stop.request_stop();
    runner.join();
    EXPECT_TRUE(by_itself) << "gave up after " << seconds_text(kPatience)
                           << " waiting for the run to end after " << what;
    return status.get();
}

// A line that cannot be printed (a full disk, a closed pipe) ends the run with that failure, as a
// lost output ends every command, after a last save of every coin found. No line is tried after
// it: the run is over.
TEST(MiningRun, ALostOutputEndsTheRunAfterALastSave) {
    struct Case {
        const char* what;
        size_t lines_printed;  // before the output is lost
        bool confirming;       // the line lost is a confirmation, with nothing mined
    };
    for (const Case& c :
         {Case{"the first coin's line", 0, false}, Case{"a line after some coins", 5, false},
          Case{"a confirmation's line", 0, true}}) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const U256 recorded = coin_of(f.wallet);
        f.world->counters["n1"] = {{recorded, 1}};
        f.world->print_fails_after = c.lines_printed;
        // Fee order 4: coins come at once; 40: none is ever found.
        auto engine =
            c.confirming ? f.engine({{40, {recorded}}}, 40, {"n1"}, 1h) : f.engine({}, 4, {}, 1h);
        const Status result = run_to_its_end(engine, 1, c.what);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(describe(result.error()), kLostOutput);

        std::lock_guard guard(f.world->lock);
        EXPECT_EQ(f.world->print_calls, c.lines_printed + 1);
        std::set<U256> saved;
        for (const auto& [order, coins] : f.world->file)
            saved.insert(coins.begin(), coins.end());
        if (c.confirming) {
            EXPECT_EQ(f.world->file, (CoinMap{{40, {}}}));
            continue;
        }
        EXPECT_GT(f.world->found.size(), c.lines_printed);
        // A miner may hold a coin it found as the run stopped: never handed over, never told.
        const auto unsaved =
            std::count_if(f.world->found.begin(), f.world->found.end(),
                          [&](const FoundCoin& coin) { return !saved.contains(coin.coin); });
        EXPECT_LE(unsaved, 1);
    }
}

// A sender pool on its own, with a submit that may hang for chosen nodes.
struct PoolWorld {
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> hanging;
    std::vector<std::pair<std::string, U256>> sent;
    size_t under_way = 0;

    SenderPool::Submit submit() {
        return [this](const std::string& node, const SenderPool::Group& group) {
            std::unique_lock guard(lock);
            ++under_way;
            changed.notify_all();
            changed.wait(guard, [&] { return !hanging.contains(node); });
            --under_way;
            sent.emplace_back(node, group[0].coin);
            changed.notify_all();
        };
    }
    void release(const std::string& node) {
        std::lock_guard guard(lock);
        hanging.erase(node);
        changed.notify_all();
    }
    bool wait(std::string_view what, const std::function<bool()>& done) {
        std::unique_lock guard(lock);
        return wait_on(changed, guard, done, what);
    }
    size_t sent_to(const std::string& node) {
        return static_cast<size_t>(std::count_if(sent.begin(), sent.end(),
                                                 [&](const auto& s) { return s.first == node; }));
    }
};

std::vector<SenderPool::Group> numbered_groups(size_t count, uint64_t first = 0) {
    std::vector<SenderPool::Group> groups;
    for (uint64_t i = 0; i < count; ++i) {
        U256 coin{};
        coin.limbs[0] = first + i;
        groups.push_back({Transaction{coin, U256{}, U256{}, U256{}}});
    }
    return groups;
}

struct PoolThreads {
    explicit PoolThreads(SenderPool& pool) {
        for (size_t i = 0; i < kSenderThreads; ++i)
            threads.emplace_back([&pool](std::stop_token stop) { pool.serve(stop); });
    }
    std::vector<std::jthread> threads;
};

// A node that never answers holds one sender, not all of them: the nodes that answer get every
// group meanwhile.
TEST(MiningSenders, AHangingNodeDoesNotHoldUpTheOthers) {
    PoolWorld world;
    world.hanging = {"silent"};
    SenderPool pool({"silent", "a", "b"}, world.submit());
    PoolThreads threads(pool);
    pool.post(numbered_groups(50));
    world.wait("all 50 groups at the two answering nodes",
               [&] { return world.sent_to("a") == 50 && world.sent_to("b") == 50; });
    {
        std::lock_guard guard(world.lock);
        EXPECT_EQ(world.sent_to("silent"), 0u);
        EXPECT_LE(world.under_way, kSenderThreads);
    }
    world.release("silent");
    world.wait("all 50 groups at the node that answers late",
               [&] { return world.sent_to("silent") == 50; });
}

// A pass replaces what the previous one left unsent: memory holds one pass's groups, however
// slow the nodes. The requests already under way finish.
TEST(MiningSenders, ANewPassReplacesWhatIsLeftUnsent) {
    PoolWorld world;
    world.hanging = {"n"};
    SenderPool pool({"n"}, world.submit());
    PoolThreads threads(pool);
    pool.post(numbered_groups(100));
    world.wait("every sender busy with the first pass",
               [&] { return world.under_way == kSenderThreads; });
    pool.post(numbered_groups(3, 1000));
    world.release("n");
    world.wait("the requests under way and the second pass's groups sent",
               [&] { return world.sent.size() == kSenderThreads + 3; });
    std::this_thread::sleep_for(50ms * kSlowdown);
    std::lock_guard guard(world.lock);
    ASSERT_EQ(world.sent.size(), kSenderThreads + 3) << "leftovers of the first pass were sent";
    std::set<uint64_t> second;
    for (const auto& [node, coin] : world.sent) {
        if (coin.limbs[0] >= 1000)
            second.insert(coin.limbs[0]);
    }
    EXPECT_EQ(second, (std::set<uint64_t>{1000, 1001, 1002}));
}

// Back-pressure: while saves cannot keep up (here: one hangs), miners stop once
// kMaxWaitingCoins coins wait, instead of piling them up in memory. At fee order 0 every
// candidate is a coin, the worst case. Nothing announced is ever missing from the file.
TEST(MiningRun, MinersWaitWhenTheWriterFallsBehind) {
    Fixture f;
    constexpr uint64_t kMiners = 2;
    auto engine = f.engine({}, 0, {}, 1h);
    f.world->set_gate(false);
    std::stop_source stop;
    std::thread runner([&] { EXPECT_TRUE(engine.run(kMiners, stop.get_token()).has_value()); });
    // Once the queue is full, each miner finds one coin more (at once, at this order), which it
    // cannot hand over. Awaited rather than slept for: a miner that a busy machine left
    // unscheduled for a while would otherwise still be counted as going on.
    wait_until([&] { return f.world->found_count() >= kMaxWaitingCoins + kMiners; },
               "the queue of waiting coins to fill and each miner to hold one coin more");
    // Given the time to go on, no miner does.
    std::this_thread::sleep_for(200ms * kSlowdown);
    const size_t waiting = f.world->found_count();
    EXPECT_EQ(waiting, kMaxWaitingCoins + kMiners) << "miners went on while the writer was stuck";

    stop.request_stop();
    f.world->set_gate(true);
    runner.join();
    std::set<U256> announced;
    for (const auto& l : lines_of(f.world->take_printed()))
        announced.insert(*from_hex(l.substr(l.rfind('-') + 1)));
    std::set<U256> saved;
    for (const auto& [order, coins] : f.world->file)
        saved.insert(coins.begin(), coins.end());
    EXPECT_TRUE(std::includes(saved.begin(), saved.end(), announced.begin(), announced.end()));
    // Only the coins miners held when the run stopped were never handed over.
    EXPECT_GE(announced.size() + kMiners, waiting);
}

// An exception that reaches the top of any thread of the run ends the run with a failure, after
// stopping the other threads, instead of ending the process with an abort.
TEST(MiningRun, AnExceptionInAThreadEndsTheRunWithAFailure) {
    struct Case {
        const char* what;
        // 4: coins come at once; 40: none is ever found, the cached pair is all there is.
        uint64_t fee_order;
        std::function<void(MiningPorts&)> adjust;
        const char* message;
    };
    const std::vector<Case> cases{
        {"a save that cannot allocate (the writer's or a pass's)", 4,
         [](MiningPorts& ports) {
             ports.save = [](const CoinChanges&) -> Result<CoinMap> { throw std::bad_alloc(); };
         },
         "mining stopped: out of memory"},
        {"a miner", 4,
         [](MiningPorts& ports) {
             ports.found = [](const FoundCoin&) { throw std::length_error("vector too long"); };
         },
         "mining stopped: vector too long"},
        {"a confirmation thread asking a node", 40,
         [](MiningPorts& ports) {
             ports.coin_info = [] {
                 return [](const std::string&, const U256&) -> CoinAnswer {
                     throw std::runtime_error("no answer for you");
                 };
             };
         },
         "mining stopped: no answer for you"},
        {"a sender", 40,
         [](MiningPorts& ports) {
             ports.submit = [](const std::string&, const std::vector<Transaction>&) {
                 throw std::bad_alloc();
             };
         },
         "mining stopped: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // A coin to ask about and a pair to send, for the submitter and the senders.
        const CoinMap coins{{c.fee_order + 1, {coin_of(f.wallet)}},
                            {c.fee_order, {coin_of(f.wallet)}}};
        auto engine = f.engine(coins, c.fee_order, {"n1"}, 1h, c.adjust);
        std::stop_source stop;
        std::promise<Status> ended;
        auto status = ended.get_future();
        std::thread runner([&] { ended.set_value(engine.run(1, stop.get_token())); });
        const bool by_itself = status.wait_for(kPatience) == std::future_status::ready;
        stop.request_stop();
        runner.join();
        EXPECT_TRUE(by_itself) << "gave up after " << seconds_text(kPatience)
                               << " waiting for the run to end after " << c.what << " failed";
        const Status result = status.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(describe(result.error()), c.message);
    }
}

}  // namespace
}  // namespace tamzo
