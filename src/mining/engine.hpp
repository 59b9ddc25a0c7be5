#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/coin.hpp"
#include "core/coin_search.hpp"
#include "core/failure.hpp"
#include "core/u256.hpp"
#include "src/base/locks.hpp"
#include "src/base/output.hpp"
#include "src/mining/confirmation_pool.hpp"
#include "src/mining/sender_pool.hpp"
#include "src/net/node_client.hpp"
#include "src/store/coin_cache.hpp"

// The mining run: miner threads that search and hand found coins to one writer thread, which
// merges them into the cache file in groups; one submitter thread that has a few confirmation
// threads ask the nodes which cached coins they have recorded, and hands the others to a few
// sender threads. Miner threads never wait for the disk while the writer keeps up: the only lock
// they take guards a short queue, and they wait only when it is full.
namespace tamzo {

// Fixed before any thread starts, read without locking afterwards.
struct MiningSetup {
    U256 wallet;
    U256 private_key;
    U256 receiver;
    uint64_t fee_order = 0;
    std::vector<std::string> validators;

    ~MiningSetup();  // wipes the private key
};

// What the run needs from the outside world; the command wires the node client and the cache
// file, tests put fakes in their place.
struct MiningPorts {
    // Makes the coin-information asker of one confirmation thread, on that thread; it may keep
    // a connection to each node open between its questions, until the thread ends.
    ConfirmationPool::OpenAsk coin_info;
    // One submission of a transfer group to one node, on one of the run's sender threads
    // (kSenderThreads at most at once). Its outcome is never looked at.
    std::function<void(const std::string& node, const std::vector<Transaction>& group)> submit;
    // Merges this run's changes into the cache file and returns what the file then holds
    // besides `changes.added`, under every order it has (update_coin_cache). Called by one
    // thread at a time.
    std::function<Result<CoinMap>(const CoinChanges& changes)> save;
    // Told of the first failed save after a good one (or after the start), and of the first good
    // save after failed ones: a run of failures is told once, and its end too.
    std::function<void(const Failure& failure)> saves_failing = nullptr;
    std::function<void()> saves_resumed = nullptr;
    // Writes one whole output line; a failure ends the run.
    std::function<Status(std::string_view line)> print = print_line;
    // Told of each coin on the miner thread that found it, before the writer hears of it.
    std::function<void(const FoundCoin& found)> found = nullptr;
};

inline constexpr std::chrono::milliseconds kPassPause = std::chrono::seconds(20);
// How long a pass waits for its confirmations before it sends what it has: one request's time
// limit, so that a node that never answers costs the sending one wait, not one per coin.
inline constexpr std::chrono::milliseconds kConfirmationWait = kRequestTimeLimit;

// Coins found and not yet in a saved file: when this many wait, miners wait for the writer. Far
// above what one save takes while saves keep up (a few hundred at fee order 12, or some seconds
// of search when a sync stalls on a busy disk), and a bound on memory when they cannot (at fee
// order 0, A1, every candidate is a coin): 2.5 MB a buffer.
inline constexpr size_t kMaxWaitingCoins = 65536;
// The writer's saves begin at most this often; a save carries every coin found before it began.
// Measured at fee order 12 on a loaded two-core machine: with saves 200 ms apart the miner kept
// 86 to 94 % of its rate at order 20, with 500 ms 92 to 96 %; a line comes 0.4 s after its coin.
inline constexpr std::chrono::milliseconds kSavePeriod{500};
// After a failed save, the writer tries again this long after, or at the next pass.
inline constexpr std::chrono::milliseconds kSaveRetryPause = std::chrono::seconds(1);

class MiningEngine {
  public:
    MiningEngine(MiningSetup setup, CoinMap coins, MiningPorts ports,
                 std::chrono::milliseconds pass_pause = kPassPause,
                 std::chrono::milliseconds confirmation_wait = kConfirmationWait);
    MiningEngine(const MiningEngine&) = delete;
    MiningEngine& operator=(const MiningEngine&) = delete;

    // Starts the writer, the submitter, the confirmation and sender threads and `miners` miner
    // threads, which begin their work only once all of them run, then waits: in the command,
    // forever. One run per engine. Returns after a last save of the coins found when `stop` is
    // requested (tests), or with a failure: when not every thread could be started (nothing was
    // mined then), when a line could not be printed, or when an exception, such as an allocation
    // that failed, reached the top of a thread; the other threads are stopped first.
    [[nodiscard]] Status run(uint64_t miners, std::stop_token stop = {});

    // When run() failed as ThreadsNotStarted: how many threads the run needed, and how many of
    // them had started before the system refused one.
    struct ThreadCount {
        uint64_t needed = 0;
        size_t started = 0;
    };
    [[nodiscard]] ThreadCount threads_at_start() const { return threads_at_start_; }

    // The pieces the threads are made of, callable on their own.
    // A miner searches with `kernel`, which run() chose for this CPU when the run started.
    void miner_loop(const keccak::KernelEntry& kernel, std::stop_token stop);
    void writer_loop(std::stop_token stop);
    void submitter_loop(std::stop_token stop);
    void sender_loop(std::stop_token stop);
    void confirmer_loop(std::stop_token stop);
    // Gives a found coin to the writer: at once while fewer than kMaxWaitingCoins wait, else
    // once the writer has saved them, or never when `stop` comes first (the coin was not
    // announced, so nothing promised is lost).
    void hand_over(const FoundCoin& found, std::stop_token stop = {});
    // One group commit: takes every coin handed over so far, merges this run's coins and
    // confirmations into the file, takes what the file then holds as the map, and announces
    // the coins it holds. False when the save failed; the next commit tries again.
    bool commit();
    // Confirmation, removal, save, pairing, and the pass's groups to the sender threads; returns
    // the number of groups. The confirmations are the confirmation threads' work: the pass waits
    // for them at most the confirmation wait, and those still under way then are taken by a
    // later pass. A stop ends the wait, and the pass.
    size_t submission_pass(std::stop_token stop = {});

    [[nodiscard]] CoinMap coins() const;

  private:
    [[nodiscard]] std::vector<U256> confirmed_coins(std::stop_token stop) EXCLUDES(coins_lock_);
    void remove_confirmed(const std::vector<U256>& confirmed) EXCLUDES(coins_lock_);
    [[nodiscard]] bool has_unsaved();
    // Under the map lock, so that a coin's confirmation, printed under it too, never comes first.
    void announce(uint64_t order, const U256& coin) REQUIRES(coins_lock_);
    // Prints a line of the run's output; once one could not be written, the run ends with that
    // failure, and nothing more is printed.
    void print(const std::string& line);
    [[nodiscard]] std::vector<std::pair<U256, U256>> pair_coins() const EXCLUDES(coins_lock_);
    [[nodiscard]] std::optional<SenderPool::Group> sign_group(const U256& coin,
                                                              const U256& fee_coin) const;
    // Runs a thread's body; an exception that reaches it ends the run with a failure instead of
    // the process with an abort.
    template <class Body>
    void guarded(Body&& body) noexcept;
    // Keep the first failure of the run and stop the run.
    void fail(Failure failure) noexcept;
    void fail(const char* what) noexcept;
    void fail_out_of_memory() noexcept;

    MiningSetup setup_;
    MiningPorts ports_;
    std::chrono::milliseconds pass_pause_;
    std::chrono::milliseconds confirmation_wait_;
    ConfirmationPool confirmations_;
    SenderPool senders_;

    // The run's own stop: asked from outside (tests), by a failed start or by a failed thread.
    std::stop_source stop_;
    Mutex failure_lock_;
    std::optional<Failure> failure_ GUARDED_BY(failure_lock_);
    // Made while memory is plenty: when it runs out, even the line saying so may not be made.
    std::optional<Failure> out_of_memory_ GUARDED_BY(failure_lock_);
    ThreadCount threads_at_start_;

    // Miner threads to the writer: held only to append, to take the whole queue, or to count.
    // Both buffers keep room for kMaxWaitingCoins, so handing over never allocates.
    Mutex handed_over_lock_;
    std::condition_variable_any handed_over_ready_;
    std::condition_variable_any room_;
    std::vector<FoundCoin> handed_over_ GUARDED_BY(handed_over_lock_);
    // Coins a commit took that no save holding them has landed yet; with the queue, they are
    // the coins waiting, which kMaxWaitingCoins bounds.
    size_t unsaved_ GUARDED_BY(handed_over_lock_) = 0;

    // One commit at a time, whether the writer's or the submitter's pass's.
    Mutex commit_lock_;
    // The queue's other buffer, swapped in by a commit.
    std::vector<FoundCoin> spare_ GUARDED_BY(commit_lock_);

    // The map lock guards the three below; no I/O is done under it, and the only locks taken
    // while it is held are the output lock of `print` and, when a line cannot be printed, the
    // failure lock.
    mutable SharedMutex coins_lock_;
    // What the file held after the last good save, with the coins found since and without the
    // coins confirmed since.
    CoinMap coins_ GUARDED_BY(coins_lock_);
    // Coins the submitter has seen confirmed since the last commit began.
    std::vector<U256> newly_confirmed_ GUARDED_BY(coins_lock_);
    // Coins taken by a commit whose "New coin mined" line waits for a save that holds them,
    // ascending by order and coin. Room for kMaxWaitingCoins is kept, so a commit takes coins
    // without allocating.
    std::vector<FoundCoin> unannounced_ GUARDED_BY(coins_lock_);

    // What every save merges into the file: the coins this run found and has not seen
    // confirmed, and the coins it has seen confirmed. Only a commit touches it. At the lowest fee
    // nearly every coin of the file is one of this run's, so it and `coins_` are each about half
    // the size of the file's text (32 bytes a coin against 67), and nothing else grows with it.
    CoinChanges own_ GUARDED_BY(commit_lock_);

    // Set while saves fail, so that a run of failures is told once. Only a commit touches it.
    bool save_failing_ GUARDED_BY(commit_lock_) = false;
    // Set once a line could not be printed: the run is ending, and prints nothing more.
    std::atomic<bool> output_lost_{false};
};

}  // namespace tamzo
