#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/coin.hpp"
#include "core/coin_search.hpp"
#include "core/u256.hpp"
#include "src/failure.hpp"
#include "src/node_client.hpp"

// The mining run: miner threads that search and cache coins, one submitter thread that asks the
// nodes which cached coins they have recorded and submits the others, and short-lived detached
// sender threads. The coin map is the only shared mutable state, behind one reader-writer lock.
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
    // Writes the whole map to the cache file; may be called by several threads at once.
    std::function<Status(const CoinMap& map)> save;
};

inline constexpr std::chrono::milliseconds kPassPause = std::chrono::seconds(20);

class MiningEngine {
  public:
    MiningEngine(MiningSetup setup, CoinMap coins, MiningPorts ports,
                 std::chrono::milliseconds pass_pause = kPassPause);
    MiningEngine(const MiningEngine&) = delete;
    MiningEngine& operator=(const MiningEngine&) = delete;

    // Starts `miners` miner threads and the submitter thread, then waits for them: in the
    // command, forever. Returns when `stop` is requested (tests), or with a failure when not
    // every thread could be started, after stopping those that were.
    [[nodiscard]] Status run(uint64_t miners, std::stop_token stop = {});

    // The pieces the threads are made of, callable on their own.
    void miner_loop(std::stop_token stop);
    void submitter_loop(std::stop_token stop);
    // Caches a found coin, saves, and announces it once a saved file holds it.
    void add_mined_coin(const FoundCoin& found);
    // Confirmation, removal, save, pairing and submission; returns the number of groups sent.
    size_t submission_pass();

    [[nodiscard]] CoinMap coins() const;

  private:
    using Announcement = std::pair<uint64_t, U256>;

    [[nodiscard]] std::vector<U256> confirmed_coins(const CoinMap& copy) const;
    void remove_confirmed(const std::vector<U256>& confirmed);
    void save_and_announce();
    [[nodiscard]] std::vector<std::pair<U256, U256>> pair_coins() const;
    bool send_group(const U256& coin, const U256& fee_coin);

    MiningSetup setup_;
    MiningPorts ports_;
    std::chrono::milliseconds pass_pause_;

    mutable std::shared_mutex coins_lock_;
    CoinMap coins_;

    // Coins added to the map whose "New coin mined" line waits for a save that holds them.
    // Filled under the exclusive map lock, drained under the shared one after a good save.
    std::mutex unannounced_lock_;
    std::vector<Announcement> unannounced_;

    // Set while saves fail, so that a run of failures is reported once.
    std::atomic<bool> save_failing_{false};
};

}  // namespace tamzo
