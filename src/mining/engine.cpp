// mining/: the mining run's engine: miner, writer, submitter and sender threads around one coin
// map.
#include "src/mining/engine.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/random.hpp"
#include "core/text.hpp"
#include "core/transfer.hpp"
#include "core/wipe.hpp"
#include "src/base/output.hpp"
#include "src/platform/process.hpp"

namespace tamzo {

namespace {

// Candidates tried between two looks at the stop token: a few milliseconds of search.
constexpr uint64_t kSearchBudget = uint64_t{1} << 16;

std::string coin_line(std::string_view prefix, uint64_t order, const U256& coin) {
    std::string line(prefix);
    // The coin cache may name any order, and a letter past Z may be a control character.
    line += escape_for_display(coin_symbol(order));
    line += '-';
    line += to_hex(coin);
    return line;
}

// The writer, the submitter, the confirmers and the senders serve the miners: when the cores are
// all busy, the search goes first and a save just takes more coins at once.
void yield_to_miners() {
    platform::lower_thread_priority();
}

// The threads of one run. They wait at a gate until every one of them exists, so that a run
// starts whole or not at all: with one thread missing, none has searched, saved or asked a node.
// Leaving the scope stops the run and joins them all.
class RunThreads {
  public:
    RunThreads(std::stop_source& stop, size_t count) : stop_(stop) { threads_.reserve(count); }
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;
    ~RunThreads() {
        stop_.request_stop();
        for (auto& thread : threads_)
            thread.join();
    }

    // Throws what std::thread throws when the system refuses a thread; room was reserved, so
    // a thread once started is always owned here.
    template <class Body>
    void start(Body body) {
        threads_.emplace_back([this, body = std::move(body), stop = stop_.get_token()] {
            if (wait_for_all(stop))
                body(stop);
        });
    }
    [[nodiscard]] size_t started() const { return threads_.size(); }

    void open_gate() {
        {
            MutexLock guard(gate_lock_);
            open_ = true;
        }
        gate_.notify_all();
    }

  private:
    bool wait_for_all(std::stop_token stop) {
        MutexLock guard(gate_lock_);
        return wait_unless_stopped(gate_, guard, stop,
                                   [this]() REQUIRES(gate_lock_) { return open_; }) &&
               !stop.stop_requested();
    }

    std::stop_source& stop_;
    std::vector<std::thread> threads_;
    Mutex gate_lock_;
    std::condition_variable_any gate_;
    bool open_ GUARDED_BY(gate_lock_) = false;
};

bool by_order_and_coin(const FoundCoin& a, const FoundCoin& b) {
    return std::tie(a.order, a.coin) < std::tie(b.order, b.coin);
}

// Adds coins sorted by order and coin to `map`: each order's run joins its array in one walk.
void add_found(CoinMap& map, const std::vector<FoundCoin>& sorted) {
    for (auto run = sorted.begin(); run != sorted.end();) {
        const auto end = std::find_if(
            run, sorted.end(), [&](const FoundCoin& coin) { return coin.order != run->order; });
        map[run->order].insert_sorted(std::ranges::subrange(run, end), &FoundCoin::coin);
        run = end;
    }
}

// `into` becomes the coins of `theirs` and `own` without those of `left_out` (ascending), under
// the orders of both. Each order's array is rewritten where it lies, so that a map of millions
// of coins is renewed without a second copy of it.
void join_into(CoinMap& into, const CoinMap& theirs, const CoinMap& own,
               std::span<const U256> left_out) {
    static const CoinSet kNone;
    auto coins_of = [](const CoinMap& map, uint64_t order) -> const CoinSet& {
        auto found = map.find(order);
        return found == map.end() ? kNone : found->second;
    };
    CoinMap joined;
    for (const auto& [order, coins] : theirs)
        joined.try_emplace(order);
    for (const auto& [order, coins] : own)
        joined.try_emplace(order);
    for (auto& [order, coins] : joined) {
        if (auto old = into.find(order); old != into.end())
            coins = std::move(old->second);
        coins.assign_merged(coins_of(theirs, order), coins_of(own, order), left_out);
    }
    into.swap(joined);
}

}  // namespace

MiningEngine::MiningEngine(MiningSetup setup, CoinMap coins, MiningPorts ports,
                           std::chrono::milliseconds pass_pause,
                           std::chrono::milliseconds confirmation_wait)
    : setup_(std::move(setup)),
      ports_(std::move(ports)),
      pass_pause_(pass_pause),
      confirmation_wait_(confirmation_wait),
      confirmations_(setup_.validators, ports_.coin_info),
      senders_(setup_.validators, ports_.submit),
      coins_(std::move(coins)) {
    out_of_memory_ = Failure(FailureKind::MiningOutOfMemory);
    handed_over_.reserve(kMaxWaitingCoins);
    spare_.reserve(kMaxWaitingCoins);
    unannounced_.reserve(kMaxWaitingCoins);
}

MiningSetup::~MiningSetup() {
    wipe(&private_key, sizeof private_key);
}

template <class Body>
void MiningEngine::guarded(Body&& body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc&) {
        fail_out_of_memory();
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("unknown exception");
    }
}

void MiningEngine::fail(Failure failure) noexcept {
    {
        MutexLock guard(failure_lock_);
        if (!failure_)
            failure_ = std::move(failure);
    }
    stop_.request_stop();
}

void MiningEngine::fail(const char* what) noexcept {
    {
        MutexLock guard(failure_lock_);
        if (!failure_) {
            try {
                failure_ = Failure(FailureKind::MiningStopped, what);
            } catch (...) {
                failure_ = std::move(out_of_memory_);
            }
        }
    }
    stop_.request_stop();
}

void MiningEngine::fail_out_of_memory() noexcept {
    {
        MutexLock guard(failure_lock_);
        if (!failure_)
            failure_ = std::move(out_of_memory_);
    }
    stop_.request_stop();
}

Status MiningEngine::run(uint64_t miners, std::stop_token stop) {
    {
        // Writer, submitter, confirmers and senders first: a miner never runs without them.
        constexpr uint64_t kOthers = 2 + kConfirmThreads + kSenderThreads;
        const uint64_t needed = miners > std::numeric_limits<uint64_t>::max() - kOthers
                                    ? std::numeric_limits<uint64_t>::max()
                                    : miners + kOthers;
        // The search kernel fastest here, timed once for the whole run before any miner starts.
        const keccak::KernelEntry* kernel =
            miners > 0 ? &keccak::choose_search_kernel(platform::thread_cpu_seconds) : nullptr;
        std::optional<RunThreads> threads;
        try {
            if (needed > std::numeric_limits<size_t>::max())
                throw std::length_error("too many threads");
            threads.emplace(stop_, static_cast<size_t>(needed));
            threads->start([this](std::stop_token s) { guarded([&] { writer_loop(s); }); });
            threads->start([this](std::stop_token s) { guarded([&] { submitter_loop(s); }); });
            for (size_t i = 0; i < kConfirmThreads; ++i) {
                threads->start([this](std::stop_token s) { guarded([&] { confirmer_loop(s); }); });
            }
            for (size_t i = 0; i < kSenderThreads; ++i)
                threads->start([this](std::stop_token s) { guarded([&] { sender_loop(s); }); });
            for (uint64_t i = 0; i < miners; ++i) {
                threads->start([this, kernel](std::stop_token s) {
                    guarded([&] { miner_loop(*kernel, s); });
                });
            }
        } catch (const std::system_error& error) {
            threads_at_start_ = {needed, threads ? threads->started() : 0};
            return tamzo::fail(FailureKind::ThreadsNotStarted,
                               platform::errno_failure(error.code().value()).detail);
        } catch (const std::bad_alloc&) {
            threads_at_start_ = {needed, threads ? threads->started() : 0};
            return tamzo::fail(FailureKind::ThreadsNotStarted, "out of memory");
        } catch (const std::length_error&) {
            // More threads than the room to list them: the system would refuse them long before.
            threads_at_start_ = {needed, threads ? threads->started() : 0};
            return tamzo::fail(FailureKind::ThreadsNotStarted, "out of memory");
        }
        threads->open_gate();
        // Until a thread fails, or forever in the command; a stop asked from outside (tests)
        // is passed on to the run's threads.
        std::mutex idle_lock;
        std::condition_variable_any idle;
        std::unique_lock idle_guard(idle_lock);
        const std::stop_token own = stop_.get_token();
        while (!wait_until_unless_stopped(idle, idle_guard, own,
                                          std::chrono::steady_clock::now() + kStopLook,
                                          [&] { return stop.stop_requested(); })) {
            if (own.stop_requested())
                break;
        }
        stop_.request_stop();
    }
    // Every thread has ended: the coins found and not yet saved are saved now.
    if (has_unsaved())
        guarded([this] { commit(); });
    MutexLock guard(failure_lock_);
    if (failure_)
        return std::unexpected(*failure_);
    return {};
}

void MiningEngine::miner_loop(const keccak::KernelEntry& kernel, std::stop_token stop) {
    CoinSearch search(setup_.wallet, setup_.fee_order, kernel);
    while (!stop.stop_requested()) {
        if (auto found = search.run(kSearchBudget))
            hand_over(*found, stop);
    }
}

void MiningEngine::hand_over(const FoundCoin& found, std::stop_token stop) {
    if (ports_.found)
        ports_.found(found);
    {
        MutexLock queue(handed_over_lock_);
        // Back-pressure: coins that wait cost memory and are not yet safe, so when the writer
        // falls behind (a fee order so low that most candidates are coins, a slow disk, a
        // failing save) the search waits for it instead of piling them up.
        if (!wait_unless_stopped(room_, queue, stop, [this]() REQUIRES(handed_over_lock_) {
                return handed_over_.size() + unsaved_ < kMaxWaitingCoins;
            }))
            return;
        handed_over_.push_back(found);
    }
    handed_over_ready_.notify_one();
}

bool MiningEngine::has_unsaved() {
    {
        MutexLock queue(handed_over_lock_);
        if (!handed_over_.empty())
            return true;
    }
    SharedLock lock(coins_lock_);
    return !unannounced_.empty();
}

// Group commit: while one save runs, the coins found meanwhile gather in the queue, and the next
// save takes them all. Saves begin at most every kSavePeriod: each rewrites the whole file, and
// back to back they would keep busy a core that the miners could use. After a failed save the
// writer waits a little, or for the pass, rather than retry at every coin, which on a full disk
// would only spin.
void MiningEngine::writer_loop(std::stop_token stop) {
    yield_to_miners();
    bool failing = false;
    auto last_save = std::chrono::steady_clock::time_point{};
    while (!stop.stop_requested()) {
        {
            MutexLock queue(handed_over_lock_);
            if (failing) {
                (void)wait_until_unless_stopped(handed_over_ready_, queue, stop,
                                                std::chrono::steady_clock::now() + kSaveRetryPause,
                                                [] { return false; });
                // A pass's save may have landed meanwhile and taken everything along.
                if (handed_over_.empty() && unsaved_ == 0) {
                    failing = false;
                    continue;
                }
            } else {
                (void)wait_unless_stopped(
                    handed_over_ready_, queue, stop,
                    [this]() REQUIRES(handed_over_lock_) { return !handed_over_.empty(); });
                (void)wait_until_unless_stopped(handed_over_ready_, queue, stop,
                                                last_save + kSavePeriod, [] { return false; });
            }
            // Whatever waits now is saved by the run's last commit.
            if (stop.stop_requested())
                return;
        }
        last_save = std::chrono::steady_clock::now();
        failing = !commit();
    }
}

void MiningEngine::submitter_loop(std::stop_token stop) {
    yield_to_miners();
    std::mutex pause_lock;
    std::condition_variable_any pause;
    while (!stop.stop_requested()) {
        submission_pass(stop);
        std::unique_lock lock(pause_lock);
        (void)wait_until_unless_stopped(pause, lock, stop,
                                        std::chrono::steady_clock::now() + pass_pause_,
                                        [] { return false; });
    }
}

void MiningEngine::sender_loop(std::stop_token stop) {
    yield_to_miners();
    senders_.serve(stop);
}

void MiningEngine::confirmer_loop(std::stop_token stop) {
    yield_to_miners();
    confirmations_.serve(stop);
}

void MiningEngine::announce(uint64_t order, const U256& coin) {
    print(coin_line("New coin mined: ", order, coin));
}

void MiningEngine::print(const std::string& line) {
    if (output_lost_.load())
        return;
    if (auto printed = ports_.print(line); !printed) {
        // A run that cannot say what it found must not go on finding: the user would never learn
        // of its coins. Those found are saved by the run's last commit.
        output_lost_.store(true);
        fail(printed.error());
    }
}

bool MiningEngine::commit() {
    MutexLock one_at_a_time(commit_lock_);
    // Both buffers have room for every coin that may wait, so taking them allocates nothing and
    // cannot lose one.
    {
        MutexLock queue(handed_over_lock_);
        handed_over_.swap(spare_);
        unsaved_ += spare_.size();
    }
    // Sorted before any lock is taken: each order's new coins then join its sorted arrays in one
    // walk.
    std::sort(spare_.begin(), spare_.end(), by_order_and_coin);
    std::vector<U256> confirmed;
    {
        ExclusiveLock lock(coins_lock_);
        add_found(coins_, spare_);
        const auto taken_before = static_cast<std::ptrdiff_t>(unannounced_.size());
        unannounced_.insert(unannounced_.end(), spare_.begin(), spare_.end());
        std::inplace_merge(unannounced_.begin(), unannounced_.begin() + taken_before,
                           unannounced_.end(), by_order_and_coin);
        confirmed.swap(newly_confirmed_);
        // All the coins still waiting, not only the new ones: a commit that an exception cut
        // short may have left some out of `own_`, and they must be in the file before their
        // lines are printed. Only commits touch `own_`, one at a time, so the save reads it
        // without a copy.
        add_found(own_.added, unannounced_);
    }
    spare_.clear();
    std::sort(confirmed.begin(), confirmed.end());
    own_.confirmed.insert_sorted(confirmed);
    for (auto& [order, coins] : own_.added)
        coins.erase_sorted(confirmed);

    auto saved = ports_.save(own_);
    if (!saved) {
        // Told once per run of failures; the coins stay in memory and the next commit carries
        // them.
        if (!std::exchange(save_failing_, true) && ports_.saves_failing)
            ports_.saves_failing(saved.error());
        return false;
    }
    if (std::exchange(save_failing_, false) && ports_.saves_resumed)
        ports_.saves_resumed();

    const CoinMap theirs = std::move(*saved);
    {
        ExclusiveLock lock(coins_lock_);
        // Confirmations that came in during the save are still to leave.
        std::vector<U256> left_out(newly_confirmed_);
        std::sort(left_out.begin(), left_out.end());
        join_into(coins_, theirs, own_.added, left_out);
        // Every coin waiting here was among this run's coins when the save began (those
        // confirmed since were announced then), so the file now holds it. Printed under the
        // lock, so that a coin's confirmation, printed under it too, can never come first.
        for (const FoundCoin& coin : unannounced_)
            announce(coin.order, coin.coin);
        unannounced_.clear();
    }
    {
        MutexLock queue(handed_over_lock_);
        unsaved_ = 0;
    }
    room_.notify_all();
    return true;
}

CoinMap MiningEngine::coins() const {
    SharedLock lock(coins_lock_);
    return coins_;
}

size_t MiningEngine::submission_pass(std::stop_token stop) {
    auto confirmed = confirmed_coins(stop);
    if (stop.stop_requested())
        return 0;
    remove_confirmed(confirmed);
    // Saved in every pass: this also brings in what other runs on this home added meanwhile.
    commit();
    // Without nodes nothing could be sent: do not even sign.
    if (setup_.validators.empty())
        return 0;
    std::vector<SenderPool::Group> groups;
    for (const auto& [coin, fee_coin] : pair_coins()) {
        if (auto group = sign_group(coin, fee_coin))
            groups.push_back(std::move(*group));
    }
    // In a random sequence: when slow nodes let a pass send only part of its groups before the
    // next pass replaces them, every group still gets its turn, not always the same first ones.
    for (size_t i = groups.size(); i > 1; --i)
        std::swap(groups[i - 1], groups[random_u64() % i]);
    const size_t count = groups.size();
    senders_.post(std::move(groups));
    return count;
}

std::vector<U256> MiningEngine::confirmed_coins(std::stop_token stop) {
    // Without nodes there is nobody to ask.
    if (!setup_.validators.empty()) {
        // Coins outside the wallet's range are never asked about.
        std::vector<U256> to_ask;
        {
            SharedLock lock(coins_lock_);
            for (const auto& [order, coins] : coins_) {
                for (const U256& coin : coins) {
                    if (validate_coin(coin, setup_.wallet))
                        to_ask.push_back(coin);
                }
            }
        }
        // Sending waits at most this long: a node that never answers costs it one wait, and the
        // coins not settled by then are taken by a later pass.
        const auto began = confirmations_.begin(std::move(to_ask));
        confirmations_.wait(began + confirmation_wait_, stop);
    }
    return confirmations_.take_confirmed();
}

void MiningEngine::remove_confirmed(const std::vector<U256>& confirmed) {
    if (confirmed.empty())
        return;
    // Sorted, so that each order's array loses them all in one walk.
    std::vector<U256> sorted(confirmed);
    std::sort(sorted.begin(), sorted.end());
    ExclusiveLock lock(coins_lock_);
    std::vector<U256> removed;
    for (auto& [order, coins] : coins_) {
        removed.clear();
        coins.erase_sorted(sorted, [&](const U256& coin) { removed.push_back(coin); });
        for (const U256& coin : removed) {
            newly_confirmed_.push_back(coin);
            // A coin whose save failed so far is on the network now: announce it before its
            // confirmation rather than never.
            auto queued =
                std::find_if(unannounced_.begin(), unannounced_.end(),
                             [&](const FoundCoin& waiting) { return waiting.coin == coin; });
            if (queued != unannounced_.end()) {
                unannounced_.erase(queued);
                announce(order, coin);
            }
            print(coin_line("Coin confirmed: ", order, coin));
        }
    }
}

std::vector<std::pair<U256, U256>> MiningEngine::pair_coins() const {
    std::vector<U256> to_send;
    std::vector<U256> fee_coins;
    {
        SharedLock lock(coins_lock_);
        for (auto it = coins_.rbegin(); it != coins_.rend() && it->first >= setup_.fee_order;
             ++it) {
            auto& list = it->first == setup_.fee_order ? fee_coins : to_send;
            for (const U256& coin : it->second) {
                if (validate_coin(coin, setup_.wallet))
                    list.push_back(coin);
            }
        }
    }
    // The surplus of the longer list waits for a later pass.
    std::vector<std::pair<U256, U256>> pairs;
    for (size_t i = 0; i < to_send.size() && i < fee_coins.size(); ++i) {
        pairs.emplace_back(to_send[i], fee_coins[i]);
    }
    return pairs;
}

std::optional<SenderPool::Group> MiningEngine::sign_group(const U256& coin,
                                                          const U256& fee_coin) const {
    // Neither coin has been transferred before, so both are signed for counter 0.
    auto transfer = sign_transaction(coin, setup_.receiver, 0, setup_.private_key);
    auto fee = sign_transaction(fee_coin, kFeeAddress, 0, setup_.private_key);
    if (!transfer || !fee)
        return std::nullopt;
    return SenderPool::Group{*transfer, *fee};
}

}  // namespace tamzo
