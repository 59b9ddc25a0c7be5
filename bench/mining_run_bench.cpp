// The whole mining engine on one miner thread, nodes unreachable, the cache file in a temp
// folder, at fee order 12 (B4) and at fee order 20 (C1). At order 12 a coin comes every 4096
// candidates, so the writer never rests and the cache grows to tens of thousands of coins; at
// order 20 saves are rare, so that run is the search with the engine around it and nothing to
// hold it back. Beside them, the bare search on one thread for as long. All rates are counted the
// same way: coins found times 2^order, the expected number of candidates per coin of that order
// or more (its relative error is one over the square root of the coins found: well under 1 % at
// order 12, about 3 % in a minute at order 20).
//
// The first argument is the duration in seconds of one run. The 12 s cases run five times each,
// in random interleaving with each other, so that other work on the machine weighs on every
// case alike; their summary pools the five. `--benchmark_filter=/5/` gives a quick run. The
// summary adds the ratio of the two fee orders, by the wall clock and per second of the miner
// thread's CPU time (order 12 must keep at least 90 % of order 20's rate: miners must not wait
// for a writer that keeps up), the delay from a coin found to its "New coin mined" line
// (median and 99th percentile), the saves made and the cache size at the end of a run.
//
// Apart from those, a run at fee order 0 (A1) for 30 s, where every candidate is a coin and the
// writer saves back to back, samples the process's resident memory against the size of the
// saved cache every quarter second: the memory must follow the file (at most twice its size and
// a constant), not the search. `--benchmark_filter=LowestFee` runs it alone, with nothing else
// in the process's memory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/interleaved.hpp"
#include "core/coin_search.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "src/mining/engine.hpp"
#include "src/platform/process.hpp"
#include "src/store/coin_cache.hpp"
#include "tests/support/search_kernel.hpp"

namespace {

using namespace tamzo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint64_t kBareOrder = 12;
constexpr uint64_t kBudget = uint64_t{1} << 16;

double candidates_per_coin(uint64_t order) {
    return static_cast<double>(uint64_t{1} << order);
}

using platform::thread_cpu_seconds;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The runs of one case, pooled.
struct RunFigures {
    size_t runs = 0;
    uint64_t found = 0;
    double seconds = 0;
    double miner_cpu_seconds = 0;
    std::vector<double> delays_ms;
    size_t saves = 0;
    size_t cached = 0;

    [[nodiscard]] double rate(uint64_t order) const {
        return static_cast<double>(found) * candidates_per_coin(order) / seconds;
    }
};
struct Figures {
    double search_found = 0;
    double search_seconds = 0;
    double search_cpu_seconds = 0;
    // By fee order.
    std::map<uint64_t, RunFigures> runs;

    [[nodiscard]] double search_rate() const {
        return search_found * candidates_per_coin(kBareOrder) / search_seconds;
    }
};
std::map<int64_t, Figures> figures;

void BM_BareSearch(benchmark::State& state) {
    const auto duration = std::chrono::seconds(state.range(0));
    CoinSearch search(random_u256(), kBareOrder, test::search_kernel());
    uint64_t found = 0;
    double elapsed = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_start = thread_cpu_seconds();
        const auto start = Clock::now();
        while (Clock::now() - start < duration) {
            if (search.run(kBudget))
                ++found;
        }
        elapsed = seconds_since(start);
        cpu = thread_cpu_seconds() - cpu_start;
    }
    Figures& out = figures[state.range(0)];
    out.search_found += static_cast<double>(found);
    out.search_seconds += elapsed;
    out.search_cpu_seconds += cpu;
    state.counters["candidates_per_s"] =
        static_cast<double>(found) * candidates_per_coin(kBareOrder) / elapsed;
}

// What the run's ports see: when each coin was found, when its line was printed, every save.
class Probe {
  public:
    void found(const FoundCoin& coin) {
        const auto now = Clock::now();
        miner_cpu_.store(thread_cpu_seconds(), std::memory_order_relaxed);
        found_.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard guard(lock_);
        found_at_.emplace(coin.coin.limbs[0], now);
    }
    void printed(std::string_view line) {
        const auto now = Clock::now();
        auto coin = from_hex(line.substr(line.rfind('-') + 1));
        if (!coin)
            return;
        std::lock_guard guard(lock_);
        auto at = found_at_.find(coin->limbs[0]);
        if (at == found_at_.end())
            return;
        delays_ms_.push_back(std::chrono::duration<double, std::milli>(now - at->second).count());
        found_at_.erase(at);
    }
    uint64_t found_count() const { return found_.load(std::memory_order_relaxed); }
    double miner_cpu() const { return miner_cpu_.load(std::memory_order_relaxed); }
    std::vector<double> delays() {
        std::lock_guard guard(lock_);
        return delays_ms_;
    }

  private:
    std::atomic<uint64_t> found_{0};
    std::atomic<double> miner_cpu_{0};
    std::mutex lock_;
    std::unordered_map<uint64_t, Clock::time_point> found_at_;
    std::vector<double> delays_ms_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// A run's cache file, in a temp folder of its own.
struct CacheFolder {
    CacheFolder() {
        std::string pattern = (fs::temp_directory_path() / "tamzo-mining-run-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        cache_path = (folder / "coins.cache").string();
    }
    ~CacheFolder() { fs::remove_all(folder); }
    fs::path folder;
    std::string cache_path;
};

// The ports of a run whose nodes are down and whose cache is the file at `cache_path`; `saves`
// counts its saves, and nothing is printed.
MiningPorts offline_ports(const std::string& cache_path, std::atomic<size_t>& saves) {
    return MiningPorts{
        // Connection refused, as from a node that is down.
        .coin_info =
            [] {
                return [](const std::string&, const U256&) -> CoinAnswer {
                    return fail(FailureKind::Unresponsive);
                };
            },
        .submit = [](const std::string&, const std::vector<Transaction>&) {},
        .save =
            [&saves, cache_path](const CoinChanges& changes) {
                saves.fetch_add(1, std::memory_order_relaxed);
                return update_coin_cache(changes, cache_path);
            },
        .print = [](std::string_view) -> Status { return {}; },
    };
}

MiningSetup setup_of(const U256& key, uint64_t fee_order, std::vector<std::string> validators) {
    return MiningSetup{.wallet = get_public(key),
                       .private_key = key,
                       .receiver = get_public(key),
                       .fee_order = fee_order,
                       .validators = std::move(validators)};
}

void BM_MiningRun(benchmark::State& state) {
    const auto duration = std::chrono::seconds(state.range(0));
    const CacheFolder cache;
    const U256 key = random_private_key();
    Probe probe;
    std::atomic<size_t> saves{0};
    const auto fee_order = static_cast<uint64_t>(state.range(1));
    RunFigures& out = figures[state.range(0)].runs[fee_order];

    for (auto _ : state) {
        MiningPorts ports = offline_ports(cache.cache_path, saves);
        ports.print = [&](std::string_view line) -> Status {
            probe.printed(line);
            return {};
        };
        ports.found = [&](const FoundCoin& coin) { probe.found(coin); };
        MiningEngine engine(setup_of(key, fee_order, {"http://127.0.0.1:9"}), CoinMap{},
                            std::move(ports));
        std::stop_source stop;
        const auto start = Clock::now();
        std::thread runner([&] { (void)engine.run(1, stop.get_token()); });
        std::this_thread::sleep_for(duration);
        const uint64_t found = probe.found_count();
        const double elapsed = seconds_since(start);
        const double cpu = probe.miner_cpu();
        stop.request_stop();
        runner.join();
        ++out.runs;
        out.found += found;
        out.seconds += elapsed;
        out.miner_cpu_seconds += cpu;
        size_t cached = 0;
        for (const auto& [order, coins] : engine.coins())
            cached += coins.size();
        out.cached = cached;
        state.counters["candidates_per_s"] =
            static_cast<double>(found) * candidates_per_coin(fee_order) / elapsed;
    }
    const auto delays = probe.delays();
    out.delays_ms.insert(out.delays_ms.end(), delays.begin(), delays.end());
    out.saves += saves.load();
    state.counters["delay_median_ms"] = percentile(delays, 0.5);
    state.counters["delay_p99_ms"] = percentile(delays, 0.99);
}

// This process's resident memory (VmRSS), in bytes.
size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// Memory against the saved cache at fee order 0 (A1), where every candidate is a coin and the
// writer saves back to back: what the run holds must follow the file, not the search.
struct MemoryFigures {
    size_t start_rss = 0;
    size_t final_rss = 0;
    size_t final_cache = 0;
    size_t saves = 0;
    // The sample where resident memory stood highest above twice the file.
    size_t worst_rss = 0;
    size_t worst_cache = 0;
};
std::optional<MemoryFigures> memory_figures;

void BM_LowestFeeMemory(benchmark::State& state) {
    const auto duration = std::chrono::seconds(state.range(0));
    const CacheFolder cache;
    const U256 key = random_private_key();
    MemoryFigures out;
    for (auto _ : state) {
        std::atomic<size_t> saves{0};
        out.start_rss = resident_bytes();
        MiningEngine engine(setup_of(key, 0, {}), CoinMap{},
                            offline_ports(cache.cache_path, saves));
        std::stop_source stop;
        std::thread runner([&] { (void)engine.run(1, stop.get_token()); });
        const auto end = Clock::now() + duration;
        std::ptrdiff_t worst_excess = std::numeric_limits<std::ptrdiff_t>::min();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            std::error_code ignored;
            const auto size = fs::file_size(cache.cache_path, ignored);
            const size_t cached = ignored ? 0 : static_cast<size_t>(size);
            const size_t rss = resident_bytes();
            const auto excess =
                static_cast<std::ptrdiff_t>(rss) - 2 * static_cast<std::ptrdiff_t>(cached);
            if (excess > worst_excess) {
                worst_excess = excess;
                out.worst_rss = rss;
                out.worst_cache = cached;
            }
            out.final_rss = rss;
            out.final_cache = cached;
        }
        stop.request_stop();
        runner.join();
        out.saves = saves.load();
    }
    constexpr double kMiB = 1 << 20;
    state.counters["cache_MiB"] = static_cast<double>(out.final_cache) / kMiB;
    state.counters["rss_MiB"] = static_cast<double>(out.final_rss) / kMiB;
    state.counters["rss_per_cache"] = static_cast<double>(out.final_rss) /
                                      static_cast<double>(std::max<size_t>(out.final_cache, 1));
    memory_figures = out;
}

void timed(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_BareSearch)->Apply(timed)->Arg(5);
BENCHMARK(BM_BareSearch)->Apply(timed)->Arg(12)->Repetitions(5);
BENCHMARK(BM_MiningRun)->Apply(timed)->Args({5, 12})->Args({5, 20});
BENCHMARK(BM_MiningRun)->Apply(timed)->Args({12, 12})->Args({12, 20})->Repetitions(5);
BENCHMARK(BM_LowestFeeMemory)->Apply(timed)->Arg(30);

void print_memory_summary() {
    if (!memory_figures)
        return;
    const MemoryFigures& m = *memory_figures;
    constexpr double kMiB = 1 << 20;
    std::printf(
        "\nFee order 0 (A1), one miner thread, %zu saves: resident memory against the saved "
        "cache (the goal: at most twice the file and a constant)\n",
        m.saves);
    std::printf("  at the start %8.1f MiB\n", static_cast<double>(m.start_rss) / kMiB);
    std::printf(
        "  at the end   %8.1f MiB resident, cache %.1f MiB: %.2f times the file\n",
        static_cast<double>(m.final_rss) / kMiB, static_cast<double>(m.final_cache) / kMiB,
        static_cast<double>(m.final_rss) / static_cast<double>(std::max<size_t>(m.final_cache, 1)));
    std::printf(
        "  highest above twice the file: %.1f MiB resident with a cache of %.1f MiB "
        "(%+.1f MiB)\n",
        static_cast<double>(m.worst_rss) / kMiB, static_cast<double>(m.worst_cache) / kMiB,
        (static_cast<double>(m.worst_rss) - 2 * static_cast<double>(m.worst_cache)) / kMiB);
}

void print_summary() {
    print_memory_summary();
    if (figures.empty())
        return;
    // The CPU columns give the share of the wall-clock time each search thread was on a core:
    // on a machine shared with other work, the rates follow these shares.
    std::printf("\nOne miner thread, nodes unreachable (wall clock; runs pooled):\n");
    std::printf("  %7s %4s %10s %5s %5s %10s %5s %6s %13s %10s %6s %8s\n", "seconds", "runs",
                "search M/s", "CPU", "order", "mining M/s", "CPU", "error", "delay median",
                "delay p99", "saves", "coins");
    for (const auto& [seconds, f] : figures) {
        for (const auto& [order, run] : f.runs) {
            if (f.search_found == 0 || run.found == 0)
                continue;
            std::printf(
                "  %7lld %4zu %10.2f %4.0f%% %5llu %10.2f %4.0f%% %5.1f%% %10.1f ms %7.1f ms %6zu "
                "%8zu\n",
                static_cast<long long>(seconds), run.runs, f.search_rate() / 1e6,
                100 * f.search_cpu_seconds / f.search_seconds,
                static_cast<unsigned long long>(order), run.rate(order) / 1e6,
                100 * run.miner_cpu_seconds / run.seconds,
                100 / std::sqrt(static_cast<double>(run.found)), percentile(run.delays_ms, 0.5),
                percentile(run.delays_ms, 0.99), run.saves, run.cached);
        }
    }
    std::printf(
        "\nFee order 12 against fee order 20 (the goal: at least 0.90), and each against "
        "the search:\n");
    std::printf("  %7s %12s %12s %14s %14s\n", "seconds", "12 / search", "20 / search",
                "12 / 20 wall", "12 / 20 CPU");
    for (const auto& [seconds, f] : figures) {
        const auto low = f.runs.find(12);
        const auto high = f.runs.find(20);
        if (f.search_found == 0 || low == f.runs.end() || high == f.runs.end() ||
            low->second.found == 0 || high->second.found == 0)
            continue;
        const RunFigures& l = low->second;
        const RunFigures& h = high->second;
        const double per_cpu_low = l.rate(12) * l.seconds / l.miner_cpu_seconds;
        const double per_cpu_high = h.rate(20) * h.seconds / h.miner_cpu_seconds;
        std::printf("  %7lld %12.3f %12.3f %14.3f %14.3f\n", static_cast<long long>(seconds),
                    l.rate(12) / f.search_rate(), h.rate(20) / f.search_rate(),
                    l.rate(12) / h.rate(20), per_cpu_low / per_cpu_high);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!initialize_interleaved(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    print_summary();
    benchmark::Shutdown();
    return 0;
}
