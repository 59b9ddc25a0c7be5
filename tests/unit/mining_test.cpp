#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/coin.hpp"
#include "core/hash.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "src/mining/engine.hpp"

namespace tamzo {
namespace {

using namespace std::chrono_literals;

// A coin in the wallet's range (same upper 128 bits), or outside it when `inside` is false.
U256 coin_of(const U256& wallet, bool inside = true) {
    U256 coin = random_u256();
    coin.limbs[2] = wallet.limbs[2];
    coin.limbs[3] = wallet.limbs[3] ^ (inside ? 0 : uint64_t{1} << 63);
    return coin;
}

struct Submission {
    std::string node;
    std::vector<Transaction> group;
};

// The nodes and the cache file of a run, as fakes that record what the engine did. Shared by
// pointer because detached sender threads may still hold the submit function.
struct World {
    std::mutex lock;
    std::condition_variable changed;
    // node -> coin -> answer; a node missing here, or a coin missing for a node, fails.
    std::map<std::string, std::map<U256, uint64_t>> counters;
    std::set<std::string> garbled;  // nodes whose answers cannot be read
    std::vector<std::pair<std::string, U256>> asked;
    std::vector<Submission> submissions;
    // The cache file as the fake holds it, and every map a save left in it.
    CoinMap file;
    std::vector<CoinMap> saves;
    std::vector<CoinChanges> changes_saved;
    bool save_fails = false;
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
            .coin_info = [self](const std::string& node, const U256& coin) -> Result<CoinInfo> {
                std::lock_guard guard(self->lock);
                self->asked.emplace_back(node, coin);
                if (self->garbled.contains(node)) {
                    return std::unexpected(Failure::passed_on("unreadable answer"));
                }
                if (self->record_submissions) {
                    if (!self->delivered.contains({node, coin}))
                        return CoinInfo{U256{}, 0, 0};
                    ++self->recorded_answers;
                    return CoinInfo{U256{}, 0, 1};
                }
                auto known = self->counters.find(node);
                if (known == self->counters.end()) {
                    return std::unexpected(Failure::passed_on("connection refused"));
                }
                auto counter = known->second.find(coin);
                if (counter == known->second.end()) {
                    return std::unexpected(Failure::passed_on("not found"));
                }
                return CoinInfo{U256{}, 0, counter->second};
            },
            .submit =
                [self](const std::string& node, const std::vector<Transaction>& group) {
                    std::lock_guard guard(self->lock);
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
                    return std::unexpected(Failure::passed_on("disk full"));
                apply_changes(self->file, changes);
                self->saves.push_back(self->file);
                self->changes_saved.push_back(changes);
                return self->file;
            },
            .print =
                [self](std::string_view line) {
                    std::lock_guard guard(self->lock);
                    self->printed += line;
                    self->printed += '\n';
                },
            .found =
                [self](const FoundCoin& coin) {
                    std::lock_guard guard(self->lock);
                    self->found.push_back(coin);
                },
        };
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
    void wait_for_waiting_save() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return saves_waiting > 0; });
    }

    // Sender threads are detached: wait until `count` submissions arrived.
    std::vector<Submission> wait_for_submissions(size_t count) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 10s, [&] { return submissions.size() >= count; });
        return submissions;
    }
};

struct Fixture {
    U256 key = random_private_key();
    U256 wallet = get_public(key);
    U256 receiver = random_u256();
    std::shared_ptr<World> world = std::make_shared<World>();

    MiningEngine engine(CoinMap coins, uint64_t fee_order, std::vector<std::string> nodes,
                        std::chrono::milliseconds pause = kPassPause) {
        world->file = coins;
        return MiningEngine(MiningSetup{.wallet = wallet,
                                        .private_key = key,
                                        .receiver = receiver,
                                        .fee_order = fee_order,
                                        .validators = std::move(nodes)},
                            std::move(coins), world->ports(world), pause);
    }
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

// Runs the engine on its own threads until `done` holds or 10 s passed, then stops it.
template <class Done>
void run_until(MiningEngine& engine, uint64_t miners, Done done) {
    std::stop_source stop;
    Status status;
    std::thread runner([&] { status = engine.run(miners, stop.get_token()); });
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    stop.request_stop();
    runner.join();
    EXPECT_TRUE(status.has_value());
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

    EXPECT_EQ(engine.submission_pass(), 0u);
    const std::string out = f.world->take_printed();

    // Printed with the symbol of the order it was stored under (12 is B4); the emptied order
    // stays with an empty set, in memory and in the saved file.
    EXPECT_EQ(out, line("Coin confirmed: ", 12, recorded) + "\n");
    const CoinMap expected{{9, {unrecorded}}, {12, {}}, {3, {foreign}}};
    EXPECT_EQ(engine.coins(), expected);
    ASSERT_EQ(f.world->saves.size(), 1u);
    EXPECT_EQ(f.world->saves.back(), expected);

    std::vector<std::pair<std::string, U256>> asked_expected{
        {"dead", unrecorded},  {"garbled", unrecorded}, {"zero", unrecorded}, {"dead", recorded},
        {"garbled", recorded}, {"zero", recorded},      {"one", recorded}};
    // Coins outside the wallet's range are never asked about.
    EXPECT_EQ(f.world->asked, asked_expected);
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
    EXPECT_EQ(engine.submission_pass(), 1u);
    f.world->wait_for_submissions(1);
    EXPECT_EQ(engine.submission_pass(), 1u);
    auto submissions = f.world->wait_for_submissions(2);
    ASSERT_EQ(submissions.size(), 2u);
    // Fresh nonces: the same transfer is signed differently each time.
    EXPECT_EQ(submissions[0].group[0].coin, submissions[1].group[0].coin);
    EXPECT_NE(submissions[0].group[0].sign_r, submissions[1].group[0].sign_r);
}

TEST(MiningCache, CoinIsAnnouncedOnlyOnceSaved) {
    Fixture f;
    auto engine = f.engine({}, 3, {});
    const FoundCoin first{coin_of(f.wallet), 3}, second{coin_of(f.wallet), 4},
        third{coin_of(f.wallet), 3};

    f.world->save_fails = true;
    testing::internal::CaptureStderr();
    engine.hand_over(first);
    EXPECT_FALSE(engine.commit());
    engine.hand_over(second);
    EXPECT_FALSE(engine.commit());
    EXPECT_EQ(f.world->take_printed(), "");
    // A run of failed saves is reported once; the coins stay in memory.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: disk full\n");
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

    // A new failure after a good save is reported again.
    f.world->save_fails = true;
    testing::internal::CaptureStderr();
    engine.hand_over({coin_of(f.wallet), 5});
    EXPECT_FALSE(engine.commit());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: disk full\n");
}

TEST(MiningCache, UnsavedCoinConfirmedIsAnnouncedFirst) {
    Fixture f;
    auto engine = f.engine({}, 3, {"n1"});
    const FoundCoin found{coin_of(f.wallet), 3};
    f.world->save_fails = true;
    testing::internal::CaptureStderr();
    engine.hand_over(found);
    EXPECT_FALSE(engine.commit());
    f.world->counters["n1"] = {{found.coin, 1}};
    f.world->take_printed();
    engine.submission_pass();
    EXPECT_EQ(f.world->take_printed(), line("New coin mined: ", 3, found.coin) + "\n" +
                                           line("Coin confirmed: ", 3, found.coin) + "\n");
    testing::internal::GetCapturedStderr();
}

// Other runs on the same home change the file between two saves of this one: what they added
// is kept and acted on, what they confirmed of the coins this run only read does not come back.
TEST(MiningCache, SavesMergeWithWhatOtherRunsWrote) {
    Fixture f;
    const U256 ours = coin_of(f.wallet), theirs = coin_of(f.wallet), gone = coin_of(f.wallet);
    const U256 foreign = coin_of(f.wallet, false);
    auto engine = f.engine({{3, {gone}}}, 3, {"n1"});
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
    EXPECT_EQ(f.world->changes_saved.back().confirmed, std::set<U256>{theirs});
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
    f.world->counters["n1"] = {{recorded, 1}, {found.coin, 0}};

    f.world->set_gate(false);
    engine.hand_over(found);
    std::thread writer([&] { EXPECT_TRUE(engine.commit()); });
    f.world->wait_for_waiting_save();
    std::thread submitter([&] { engine.submission_pass(); });
    // The confirmation is printed before the pass's own save, which waits for the first.
    for (int i = 0; i < 1000 && f.world->printed_so_far().empty(); ++i)
        std::this_thread::sleep_for(1ms);
    f.world->set_gate(true);
    writer.join();
    submitter.join();

    EXPECT_EQ(f.world->saves.front(), (CoinMap{{3, {recorded, found.coin}}}));
    ASSERT_EQ(f.world->changes_saved.size(), 2u);
    EXPECT_EQ(f.world->changes_saved[1].confirmed, std::set<U256>{recorded});
    EXPECT_EQ(f.world->file, (CoinMap{{3, {found.coin}}}));
    EXPECT_EQ(engine.coins(), f.world->file);
    const auto lines = lines_of(f.world->take_printed());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Coin confirmed: ", 3, recorded)), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("New coin mined: ", 3, found.coin)), 1);
}

// A save that hangs (a stalled disk, a lock held elsewhere) stops no miner; once it completes,
// every coin found meanwhile is saved by a handful of saves and announced exactly once.
TEST(MiningRun, MinersNeverWaitForTheDisk) {
    Fixture f;
    auto engine = f.engine({}, 12, {}, 1h);
    f.world->set_gate(false);
    std::stop_source stop;
    std::thread runner([&] { EXPECT_TRUE(engine.run(2, stop.get_token()).has_value()); });
    auto found_count = [&] {
        std::lock_guard guard(f.world->lock);
        return f.world->found.size();
    };
    for (int i = 0; i < 6000 && found_count() < 40; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(found_count(), 40u) << "miners stopped while a save hung";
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
    run_until(engine, 0, [&] {
        std::lock_guard guard(f.world->lock);
        return f.world->submissions.size() >= 2;
    });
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
    run_until(engine, 2, [&] {
        size_t count = 0;
        for (const auto& [order, coins] : engine.coins())
            count += coins.size();
        return count >= 20;
    });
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
// sanitizers. Every announced coin must end up saved or confirmed.
TEST(MiningRun, MinersAndSubmitterShareTheMapSafely) {
    Fixture f;
    f.world->record_submissions = true;
    auto engine = f.engine({}, 12, {"n1", "n2"}, 2ms);
    run_until(engine, 3, [&] {
        std::lock_guard guard(f.world->lock);
        return f.world->submissions.size() >= 10 && f.world->saves.size() >= 20 &&
               f.world->recorded_answers > 0;
    });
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

}  // namespace
}  // namespace tamzo
