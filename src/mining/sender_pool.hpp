#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/transfer.hpp"
#include "src/base/locks.hpp"

// The submissions of a mining run: every transfer group of a pass goes to every node, on a fixed
// number of sender threads however many groups and nodes there are. Outcomes are not looked at.
namespace tamzo {

// Sender threads of a mining run. A few keep every node busy; one per group and node was
// thousands of threads at once for a large cache, which a process limit refuses.
inline constexpr size_t kSenderThreads = 4;

class SenderPool {
  public:
    using Group = std::vector<Transaction>;
    using Submit = std::function<void(const std::string& node, const Group& group)>;

    // `nodes` is the run's node list, fixed for the run.
    SenderPool(std::vector<std::string> nodes, Submit submit);

    // Gives the pool a pass's groups, each for every node. What the previous pass left unsent is
    // dropped: its coins are in this pass again if they still wait, freshly signed. So memory
    // holds one pass's groups at most, however slow the nodes.
    void post(std::vector<Group> groups);

    // The body of one sender thread: sends groups until `stop`. A request under way is finished
    // first (the HTTP client's time limit bounds it).
    void serve(std::stop_token stop);

  private:
    // The node a free sender serves next: of those with groups left, the one with the fewest
    // requests under way, then the one furthest behind. A node that hangs thus holds one sender
    // while the others serve the nodes that answer; false when nothing is left to send.
    [[nodiscard]] bool pick(size_t& node) const REQUIRES(lock_);

    const std::vector<std::string> nodes_;
    const Submit submit_;

    Mutex lock_;
    std::condition_variable_any work_;
    // Shared with the senders still sending from it, so a new pass never waits for them.
    std::shared_ptr<const std::vector<Group>> groups_ GUARDED_BY(lock_);
    // Per node: the index of its next group in `groups_`, and its requests under way.
    std::vector<size_t> next_ GUARDED_BY(lock_);
    std::vector<size_t> in_flight_ GUARDED_BY(lock_);
};

}  // namespace tamzo
