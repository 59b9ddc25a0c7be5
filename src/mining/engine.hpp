#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/coin.hpp"
#include "core/coin_search.hpp"
#include "core/u256.hpp"
#include "src/base/failure.hpp"
#include "src/base/output.hpp"
#include "src/net/node_client.hpp"
#include "src/store/coin_cache.hpp"

// The mining run: miner threads that search and hand found coins to one writer thread, which
// merges them into the cache file in groups; one submitter thread that asks the nodes which
// cached coins they have recorded and submits the others; and short-lived detached sender
// threads. Miner threads never wait for the disk: the only lock they take guards a short queue.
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
    // One coin-information request to one node.
    std::function<Result<CoinInfo>(const std::string& node, const U256& coin)> coin_info;
    // One submission of a transfer group to one node; run on a detached thread, so it must own
    // everything it uses. Its outcome is never looked at.
    std::function<void(const std::string& node, const std::vector<Transaction>& group)> submit;
    // Merges this run's changes into the cache file and returns what the file holds afterwards.
    // Called by one thread at a time.
    std::function<Result<CoinMap>(const CoinChanges& changes)> save;
    // Writes one whole output line.
    std::function<void(std::string_view line)> print = print_line;
    // Told of each coin on the miner thread that found it, before the writer hears of it.
    std::function<void(const FoundCoin& found)> found = nullptr;
};

inline constexpr std::chrono::milliseconds kPassPause = std::chrono::seconds(20);

class MiningEngine {
  public:
    MiningEngine(MiningSetup setup, CoinMap coins, MiningPorts ports,
                 std::chrono::milliseconds pass_pause = kPassPause);
    MiningEngine(const MiningEngine&) = delete;
    MiningEngine& operator=(const MiningEngine&) = delete;

    // Starts the writer thread, `miners` miner threads and the submitter thread, then waits for
    // them: in the command, forever. Returns when `stop` is requested (tests), after a last save
    // of the coins found, or with a failure when not every thread could be started, after
    // stopping those that were.
    [[nodiscard]] Status run(uint64_t miners, std::stop_token stop = {});

    // The pieces the threads are made of, callable on their own.
    void miner_loop(std::stop_token stop);
    void writer_loop(std::stop_token stop);
    void submitter_loop(std::stop_token stop);
    // Gives a found coin to the writer and returns at once.
    void hand_over(const FoundCoin& found);
    // One group commit: takes every coin handed over so far, merges this run's coins and
    // confirmations into the file, takes what the file then holds as the map, and announces
    // the coins it holds. False when the save failed; the next commit tries again.
    bool commit();
    // Confirmation, removal, save, pairing and submission; returns the number of groups sent.
    size_t submission_pass();

    [[nodiscard]] CoinMap coins() const;

  private:
    using Announcement = std::pair<uint64_t, U256>;

    [[nodiscard]] std::vector<U256> confirmed_coins(const CoinMap& copy) const;
    void remove_confirmed(const std::vector<U256>& confirmed);
    [[nodiscard]] bool has_handed_over();
    void announce(uint64_t order, const U256& coin);
    [[nodiscard]] std::vector<std::pair<U256, U256>> pair_coins() const;
    bool send_group(const U256& coin, const U256& fee_coin);

    MiningSetup setup_;
    MiningPorts ports_;
    std::chrono::milliseconds pass_pause_;

    // Miner threads to the writer: held only to append or to take the whole queue.
    std::mutex handed_over_lock_;
    std::condition_variable_any handed_over_ready_;
    std::vector<FoundCoin> handed_over_;

    // One commit at a time, whether the writer's or the submitter's pass's.
    std::mutex commit_lock_;

    // The map lock guards the three below; no I/O is done under it, and the only lock taken
    // while it is held is the output lock of `print`.
    mutable std::shared_mutex coins_lock_;
    // What the file held after the last good save, without the coins confirmed since.
    CoinMap coins_;
    // Coins the submitter has seen confirmed since the last commit began.
    std::vector<U256> newly_confirmed_;
    // Coins whose "New coin mined" line waits for a save that holds them.
    std::vector<Announcement> unannounced_;

    // What every save merges into the file: the coins this run found and has not seen
    // confirmed, and the coins it has seen confirmed. Only a commit touches it.
    CoinChanges own_;

    // Set while saves fail, so that a run of failures is reported once.
    std::atomic<bool> save_failing_{false};
};

}  // namespace tamzo
