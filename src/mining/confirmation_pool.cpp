/*
 * Asks nodes about a round of coins from several threads and collects those recorded. `begin`
 * fills the round and wakes the threads in `serve`, which each take the next coin, question the
 * nodes without holding the lock and count the coin as settled; the last one wakes `wait`.
 */
#include "src/mining/confirmation_pool.hpp"

#include <memory>
#include <utility>

namespace tamzo {

// The flags are sized from `nodes_`, since the parameter has been moved from; this needs `nodes_`
// declared before `unresponsive_`.
ConfirmationPool::ConfirmationPool(std::vector<std::string> nodes, OpenAsk open)
    : nodes_(std::move(nodes)),
      open_(std::move(open)),
      unresponsive_(std::make_unique<std::atomic<bool>[]>(nodes_.size())) {}

ConfirmationPool::Clock::time_point ConfirmationPool::begin(std::vector<U256> coins) {
    Clock::time_point began;
    {
        MutexLock guard(lock_);
        // True before the first round as well, when no coins are listed and none are settled.
        if (!round_done())
            return began_;
        // No thread is asking now: every question of the last round has been settled.
        for (size_t n = 0; n < nodes_.size(); ++n)
            unresponsive_[n].store(false, std::memory_order_relaxed);
        coins_ = std::move(coins);
        next_ = 0;
        settled_ = 0;
        began = began_ = Clock::now();
    }
    work_.notify_all();
    return began;
}

void ConfirmationPool::wait(Clock::time_point deadline, std::stop_token stop) {
    MutexLock guard(lock_);
    (void)wait_until_unless_stopped(settled_cv_, guard, stop, deadline,
                                    [this]() REQUIRES(lock_) { return round_done(); });
}

std::vector<U256> ConfirmationPool::take_confirmed() {
    // `begin` leaves `confirmed_` alone, so answers that arrive after a wait timed out are
    // returned by a later call.
    MutexLock guard(lock_);
    return std::exchange(confirmed_, {});
}

bool ConfirmationPool::recorded(const Ask& ask, const U256& coin) {
    for (size_t n = 0; n < nodes_.size(); ++n) {
        if (unresponsive_[n].load(std::memory_order_relaxed))
            continue;
        auto answer = ask(nodes_[n], coin);
        if (answer) {
            // The first node that answers decides; a 404 says it has no record of the coin.
            return answer->has_value() && (*answer)->counter != 0;
        }
        if (answer.error().kind == FailureKind::Unresponsive)
            unresponsive_[n].store(true, std::memory_order_relaxed);
    }
    // Also reached when no node answered, so false does not prove the coin unrecorded.
    return false;
}

void ConfirmationPool::serve(std::stop_token stop) {
    const Ask ask = open_();
    while (true) {
        U256 coin;
        {
            MutexLock guard(lock_);
            // The second check makes a stop win even when coins are left to ask about.
            if (!wait_unless_stopped(work_, guard, stop,
                                     [this]() REQUIRES(lock_) { return next_ < coins_.size(); }) ||
                stop.stop_requested())
                return;
            coin = coins_[next_++];
        }
        const bool confirmed = recorded(ask, coin);
        bool done = false;
        {
            MutexLock guard(lock_);
            if (confirmed)
                confirmed_.push_back(coin);
            // Counted whatever the answer, and under the same lock as the push, so a finished
            // round has all its confirmed coins in place.
            ++settled_;
            done = round_done();
        }
        if (done)
            settled_cv_.notify_all();
    }
}

ConfirmationPool::OpenAsk network_questions() {
    return [] {
        // std::function wants a copy; the thread's connections are one.
        auto questions = std::make_shared<CoinQuestions>();
        return [questions](const std::string& node, const U256& coin) {
            return questions->ask(node, coin);
        };
    };
}

}  // namespace tamzo
