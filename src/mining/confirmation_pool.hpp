#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/u256.hpp"
#include "src/base/locks.hpp"
#include "src/net/node_client.hpp"

// The confirmation questions of a mining run: which cached coins the nodes have recorded. A few
// threads ask at once, each on connections it keeps, so that a pass over a large cache takes
// about as long as the nodes take to answer, and a node that is gone costs a pass one time
// limit, not one per coin.
namespace tamzo {

// Threads asking at once: enough to keep a local node's answers coming while one thread waits
// on a slow node, few enough not to crowd a node that others use too.
inline constexpr size_t kConfirmThreads = 4;

class ConfirmationPool {
  public:
    // One question to one node, on the thread's own connections.
    using Ask = std::function<CoinAnswer(const std::string& node, const U256& coin)>;
    // Makes the asker of one thread, on that thread.
    using OpenAsk = std::function<Ask()>;
    using Clock = std::chrono::steady_clock;

    // `nodes` is the run's node list, fixed for the run.
    ConfirmationPool(std::vector<std::string> nodes, OpenAsk open);

    // Starts a round of questions about `coins`, unless the last round is still under way: its
    // coins are asked about already, and a second round beside it would put the same questions
    // to the same slow nodes. Returns when the running round began.
    Clock::time_point begin(std::vector<U256> coins);
    // Waits until the round has settled every coin, `deadline` has passed or `stop` came.
    void wait(Clock::time_point deadline, std::stop_token stop);
    // The coins found recorded since the last call, in no particular sequence.
    [[nodiscard]] std::vector<U256> take_confirmed();

    // The body of one asking thread: settles coins until `stop`. A question under way is
    // finished first (the HTTP client's time limit bounds it).
    void serve(std::stop_token stop);

  private:
    // First-answer rule in list order, skipping the nodes found unresponsive in this round.
    [[nodiscard]] bool recorded(const Ask& ask, const U256& coin);
    [[nodiscard]] bool round_done() const REQUIRES(lock_) { return settled_ == coins_.size(); }

    const std::vector<std::string> nodes_;
    const OpenAsk open_;
    // Per node, for the running round: it refused or timed out, so it is not asked again. Read
    // without the lock, on every question.
    const std::unique_ptr<std::atomic<bool>[]> unresponsive_;

    Mutex lock_;
    std::condition_variable_any work_;
    std::condition_variable_any settled_cv_;
    // The running round: its coins, the next one to ask about and how many are settled.
    std::vector<U256> coins_ GUARDED_BY(lock_);
    size_t next_ GUARDED_BY(lock_) = 0;
    size_t settled_ GUARDED_BY(lock_) = 0;
    Clock::time_point began_ GUARDED_BY(lock_){};
    std::vector<U256> confirmed_ GUARDED_BY(lock_);
};

// The askers of a run against the real nodes: each thread asks on connections of its own
// (CoinQuestions).
[[nodiscard]] ConfirmationPool::OpenAsk network_questions();

}  // namespace tamzo
