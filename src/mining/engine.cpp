// mining/: the mining run's engine: miner, writer and submitter threads around one coin map.
#include "src/mining/engine.hpp"

#include <openssl/crypto.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/text.hpp"
#include "core/transfer.hpp"
#include "src/base/output.hpp"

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

// The writer and the submitter serve the miners: when the cores are all busy, the search goes
// first and a save just takes more coins at once. Threads made by the submitter inherit this.
void yield_to_miners() {
    const pid_t self = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0)
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(nice + 10, 19));
}

}  // namespace

MiningEngine::MiningEngine(MiningSetup setup, CoinMap coins, MiningPorts ports,
                           std::chrono::milliseconds pass_pause)
    : setup_(std::move(setup)),
      ports_(std::move(ports)),
      pass_pause_(pass_pause),
      coins_(std::move(coins)) {}

MiningSetup::~MiningSetup() {
    OPENSSL_cleanse(&private_key, sizeof private_key);
}

Status MiningEngine::run(uint64_t miners, std::stop_token stop) {
    // A jthread asks its thread to stop and joins it when destroyed, so leaving this scope
    // early (a thread that could not be started) ends the threads already running.
    std::vector<std::jthread> threads;
    try {
        threads.emplace_back([this](std::stop_token s) { writer_loop(s); });
        for (uint64_t i = 0; i < miners; ++i) {
            threads.emplace_back([this](std::stop_token s) { miner_loop(s); });
        }
        threads.emplace_back([this](std::stop_token s) { submitter_loop(s); });
    } catch (const std::system_error& error) {
        return std::unexpected(
            Failure::passed_on("could not start the mining threads: " + std::string(error.what())));
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            Failure::passed_on("could not start the mining threads: out of memory"));
    }
    std::stop_callback forward(stop, [&threads] {
        for (auto& thread : threads)
            thread.request_stop();
    });
    for (auto& thread : threads)
        thread.join();
    if (has_handed_over())
        commit();
    return {};
}

void MiningEngine::miner_loop(std::stop_token stop) {
    CoinSearch search(setup_.wallet, setup_.fee_order);
    while (!stop.stop_requested()) {
        if (auto found = search.run(kSearchBudget))
            hand_over(*found);
    }
}

void MiningEngine::hand_over(const FoundCoin& found) {
    if (ports_.found)
        ports_.found(found);
    {
        std::lock_guard queue(handed_over_lock_);
        handed_over_.push_back(found);
    }
    handed_over_ready_.notify_one();
}

bool MiningEngine::has_handed_over() {
    std::lock_guard queue(handed_over_lock_);
    return !handed_over_.empty();
}

// Group commit: while one save runs, the coins found meanwhile gather in the queue, and the next
// save takes them all. Saves follow each other as fast as they complete while coins keep coming.
// After a failed save the writer sleeps until the next coin or pass rather than spin.
void MiningEngine::writer_loop(std::stop_token stop) {
    yield_to_miners();
    while (true) {
        {
            std::unique_lock queue(handed_over_lock_);
            if (!handed_over_ready_.wait(queue, stop, [this] { return !handed_over_.empty(); }))
                return;
        }
        commit();
    }
}

void MiningEngine::submitter_loop(std::stop_token stop) {
    yield_to_miners();
    std::mutex pause_lock;
    std::condition_variable_any pause;
    while (!stop.stop_requested()) {
        submission_pass();
        std::unique_lock lock(pause_lock);
        pause.wait_for(lock, stop, pass_pause_, [] { return false; });
    }
}

void MiningEngine::announce(uint64_t order, const U256& coin) {
    ports_.print(coin_line("New coin mined: ", order, coin));
}

bool MiningEngine::commit() {
    std::lock_guard one_at_a_time(commit_lock_);
    std::vector<FoundCoin> found;
    {
        std::lock_guard queue(handed_over_lock_);
        found.swap(handed_over_);
    }
    std::vector<U256> confirmed;
    {
        std::unique_lock lock(coins_lock_);
        for (const FoundCoin& coin : found) {
            coins_[coin.order].insert(coin.coin);
            unannounced_.emplace_back(coin.order, coin.coin);
        }
        confirmed.swap(newly_confirmed_);
    }
    // Only commits touch `own_`, one at a time, so the save reads it without a copy.
    for (const FoundCoin& coin : found)
        own_.added[coin.order].insert(coin.coin);
    for (const U256& coin : confirmed) {
        own_.confirmed.insert(coin);
        for (auto& [order, coins] : own_.added)
            coins.erase(coin);
    }

    auto saved = ports_.save(own_);
    if (!saved) {
        // Reported once per run of failures; the coins stay in memory and the next commit
        // carries them.
        if (!save_failing_.exchange(true))
            report_failure(saved.error());
        return false;
    }
    save_failing_.store(false);

    CoinMap fresh = std::move(*saved);
    {
        std::unique_lock lock(coins_lock_);
        // Confirmations that came in during the save are still to leave.
        apply_changes(fresh,
                      CoinChanges{.confirmed = {newly_confirmed_.begin(), newly_confirmed_.end()}});
        coins_.swap(fresh);
        // Every coin waiting here was among this run's coins when the save began (those
        // confirmed since were announced then), so the file now holds it. Printed under the
        // lock, so that a coin's confirmation, printed under it too, can never come first.
        for (const auto& [order, coin] : unannounced_)
            announce(order, coin);
        unannounced_.clear();
    }
    // `fresh` now holds the previous map; a large one is freed here, outside the lock.
    return true;
}

CoinMap MiningEngine::coins() const {
    std::shared_lock lock(coins_lock_);
    return coins_;
}

size_t MiningEngine::submission_pass() {
    const CoinMap copy = coins();
    remove_confirmed(confirmed_coins(copy));
    // Saved in every pass: this also brings in what other runs on this home added meanwhile.
    commit();
    // Without nodes nothing could be sent: do not even sign.
    if (setup_.validators.empty())
        return 0;
    size_t groups = 0;
    for (const auto& [coin, fee_coin] : pair_coins()) {
        if (send_group(coin, fee_coin))
            ++groups;
    }
    return groups;
}

std::vector<U256> MiningEngine::confirmed_coins(const CoinMap& copy) const {
    std::vector<U256> confirmed;
    for (const auto& [order, coins] : copy) {
        for (const U256& coin : coins) {
            if (!validate_coin(coin, setup_.wallet))
                continue;
            // The first readable answer decides; silent or garbled nodes are passed over.
            auto info = first_answer(setup_.validators, [&](const std::string& node) {
                return ports_.coin_info(node, coin);
            });
            if (info && info->counter != 0)
                confirmed.push_back(coin);
        }
    }
    return confirmed;
}

void MiningEngine::remove_confirmed(const std::vector<U256>& confirmed) {
    if (confirmed.empty())
        return;
    std::unique_lock lock(coins_lock_);
    for (auto& [order, coins] : coins_) {
        for (const U256& coin : confirmed) {
            if (coins.erase(coin) == 0)
                continue;
            newly_confirmed_.push_back(coin);
            // A coin whose save failed so far is on the network now: announce it before its
            // confirmation rather than never.
            auto queued =
                std::find(unannounced_.begin(), unannounced_.end(), Announcement{order, coin});
            if (queued != unannounced_.end()) {
                unannounced_.erase(queued);
                announce(order, coin);
            }
            ports_.print(coin_line("Coin confirmed: ", order, coin));
        }
    }
}

std::vector<std::pair<U256, U256>> MiningEngine::pair_coins() const {
    std::vector<U256> to_send;
    std::vector<U256> fee_coins;
    {
        std::shared_lock lock(coins_lock_);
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

bool MiningEngine::send_group(const U256& coin, const U256& fee_coin) {
    // Neither coin has been transferred before, so both are signed for counter 0.
    auto transfer = sign_transaction(coin, setup_.receiver, 0, setup_.private_key);
    auto fee = sign_transaction(fee_coin, kFeeAddress, 0, setup_.private_key);
    if (!transfer || !fee)
        return false;
    const std::vector<Transaction> group{*transfer, *fee};
    for (const std::string& node : setup_.validators) {
        // The sender owns copies of everything it touches: nobody waits for it.
        try {
            std::thread([submit = ports_.submit, node, group] { submit(node, group); }).detach();
        } catch (const std::system_error&) {
            // The group goes out again in the next pass.
        }
    }
    return true;
}

}  // namespace tamzo
