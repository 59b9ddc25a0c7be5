#include "src/mining/sender_pool.hpp"

#include <algorithm>
#include <utility>

namespace tamzo {

SenderPool::SenderPool(std::vector<std::string> nodes, Submit submit)
    : nodes_(std::move(nodes)),
      submit_(std::move(submit)),
      groups_(std::make_shared<const std::vector<Group>>()),
      next_(nodes_.size(), 0),
      in_flight_(nodes_.size(), 0) {}

void SenderPool::post(std::vector<Group> groups) {
    auto batch = std::make_shared<const std::vector<Group>>(std::move(groups));
    {
        MutexLock guard(lock_);
        groups_.swap(batch);
        std::fill(next_.begin(), next_.end(), 0);
    }
    work_.notify_all();
    // `batch` now holds the previous pass's groups; the last sender done with them frees them.
}

// Call with lock_ held. With in_flight_ {1, 0, 0} and next_ {1, 4, 2} it picks node 2; full ties
// keep the lower index.
bool SenderPool::pick(size_t& node) const {
    bool found = false;
    for (size_t n = 0; n < nodes_.size(); ++n) {
        if (next_[n] >= groups_->size())
            continue;
        if (!found || in_flight_[n] < in_flight_[node] ||
            (in_flight_[n] == in_flight_[node] && next_[n] < next_[node])) {
            node = n;
            found = true;
        }
    }
    return found;
}

void SenderPool::serve(std::stop_token stop) {
    while (true) {
        size_t node = 0;
        std::shared_ptr<const std::vector<Group>> groups;
        size_t index = 0;
        {
            MutexLock guard(lock_);
            if (!wait_unless_stopped(work_, guard, stop,
                                     [&]() REQUIRES(lock_) { return pick(node); }) ||
                stop.stop_requested())
                return;
            groups = groups_;
            index = next_[node]++;
            ++in_flight_[node];
        }
        // Counted back however the request ends, or a node would look busy for the whole run.
        struct Done {
            SenderPool& pool;
            size_t node;
            ~Done() {
                MutexLock guard(pool.lock_);
                --pool.in_flight_[node];
            }
        } done{*this, node};
        submit_(nodes_[node], (*groups)[index]);
    }
}

}  // namespace tamzo
