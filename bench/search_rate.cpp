// The miner's search on both systems, without Google Benchmark (which Debian builds for Linux
// alone): candidates per second of BM_CoinSearch's loop in mining_bench (CoinSearch::run in
// batches, the kernel a mining run would choose, an order no candidate reaches), on one thread
// and on two, each case run several times; the medians, per thread by the threads' own clock
// (the seam's thread_cpu_seconds) and all threads together by the wall clock. The Linux build
// and the Windows build under Wine print the same table, for the two to be set side by side.
//
//   search_rate [SECONDS_PER_RUN=2] [RUNS=5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.hpp"
#include "core/coin_search.hpp"
#include "core/keccak_kernels.hpp"
#include "core/random.hpp"
#include "src/platform/process.hpp"

namespace {

using namespace tamzo;
using Clock = std::chrono::steady_clock;

// As BM_CoinSearch: batches of 512 candidates, an order out of reach.
constexpr uint64_t kBatch = 512;
constexpr uint64_t kUnreachableOrder = 257;

struct Run {
    double per_thread;  // candidates per second of one thread's own time, averaged
    double all_wall;    // candidates per second of all threads by the wall clock
};

Run run_once(const keccak::KernelEntry& kernel, unsigned threads, double seconds) {
    std::vector<double> rates(threads);
    std::vector<uint64_t> counts(threads);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                CoinSearch search(random_u256(), kUnreachableOrder, kernel);
                const double cpu_start = platform::thread_cpu_seconds();
                uint64_t tried = 0;
                while (Clock::now() < end) {
                    (void)search.run(kBatch);
                    tried += kBatch;
                }
                rates[t] =
                    static_cast<double>(tried) / (platform::thread_cpu_seconds() - cpu_start);
                counts[t] = tried;
            });
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    Run run{0, 0};
    for (unsigned t = 0; t < threads; ++t) {
        run.per_thread += rates[t] / threads;
        run.all_wall += static_cast<double>(counts[t]) / wall;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (seconds <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: search_rate [SECONDS_PER_RUN=2] [RUNS=5]\n");
        return 2;
    }
    const keccak::KernelEntry& kernel = keccak::choose_search_kernel(platform::thread_cpu_seconds);
    std::printf("kernel %s; medians of %d runs of %g s\n", std::string(kernel.name).c_str(), runs,
                seconds);
    for (unsigned threads : {1u, 2u}) {
        std::vector<double> per_thread;
        std::vector<double> all_wall;
        for (int r = 0; r < runs; ++r) {
            const Run run = run_once(kernel, threads, seconds);
            per_thread.push_back(run.per_thread);
            all_wall.push_back(run.all_wall);
        }
        std::printf("BM_CoinSearch/threads:%u  per thread %.2f M/s  all threads (wall) %.2f M/s\n",
                    threads, median(per_thread) / 1e6, median(all_wall) / 1e6);
    }
    return 0;
}
