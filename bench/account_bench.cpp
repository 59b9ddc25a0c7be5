// The account file with many wallets, side by side in one run:
//   save 100k / load 100k: AccountLock::save and read_account of an account of 100,000 wallets,
//                          the whole file path (JSON, AES, temp file, fsync, read-back check);
//   wallet more 100k:      what `wallet more -c 100000` does once the password is typed, on an
//                          account of 10 wallets: lock, load, derive 100,000 wallets, save;
//   gen-wallets 100k:      tool_gen_wallets, the handler of `tool gen-wallets -c 100000`, its
//                          100,000 lines written to /dev/null;
//   wallet more 1M peak:   the same work as wallet more 100k for 1,000,000 wallets, in a
//                          process of its own (this program run again), whose peak resident
//                          memory is reported.
//   open 2M:               what `node list` does once the password is typed on an account of
//                          2,000,000 wallets (read_account), in a process of its own, with its
//                          peak resident memory beside the size of the file.
// Wall-clock time, since the disk's syncs are part of the cost. A summary after the table
// checks the goals: load and save under 1 s each, wallet more within 1.5x of gen-wallets, the
// peak memory of wallet more with a million wallets under 400 MB, the open of 2,000,000 wallets
// under 2 s with a peak no larger than the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/mean_times.hpp"
#include "core/schema.hpp"
#include "core/secret.hpp"
#include "core/seed.hpp"
#include "src/commands/account_access.hpp"
#include "src/commands/tool.hpp"
#include "src/commands/words.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"
#include "tests/support/appdata.hpp"

namespace {

using namespace tamzo;

constexpr uint64_t kWallets = 100'000;
constexpr uint64_t kPeakWallets = 1'000'000;
constexpr double kPeakGoalMegabytes = 400;
constexpr uint64_t kOpenWallets = 2'000'000;
constexpr double kOpenGoalSeconds = 2;
// Run with one of these arguments followed by a HOME folder, the program does the work of
// `wallet more -c 1000000`, or opens the account of 2,000,000 wallets, there alone and ends.
constexpr std::string_view kPeakChild = "--wallet-more-peak-child=";
constexpr std::string_view kOpenChild = "--open-2m-child=";
constexpr const char* kPassword = "bench password";
constexpr const char* kPhrase =
    "broom cousin regular later hope garbage logic famous cluster goddess orbit stand";

// A HOME of its own for the whole run, so that the benchmarks never touch the user's account.
const std::string& bench_home() {
    static const std::string home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "account-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        ::setenv("HOME", pattern.c_str(), 1);
        return pattern;
    }();
    return home;
}

// Saving and loading cost the same for any keys, so random ones stand in for derived wallets.
AppData large_record(uint64_t wallets = kWallets) {
    AppData data = AppData::new_random();
    for (uint64_t i = 0; i < wallets; ++i) {
        const U256 address = random_private_key();
        data.wallets_map.set(address, random_private_key());
        data.wallets_seq.push_back(address);
    }
    return data;
}

void save_100k(benchmark::State& state) {
    bench_home();
    const AppData data = large_record();
    for (auto _ : state) {
        if (auto saved = test::save_account(data, kPassword); !saved)
            state.SkipWithError(describe(saved.error()).c_str());
    }
}

void load_100k(benchmark::State& state) {
    bench_home();
    if (auto saved = test::save_account(large_record(), kPassword); !saved) {
        state.SkipWithError(describe(saved.error()).c_str());
        return;
    }
    const TypedPassword typed{Secret(kPassword), SeenAccount()};
    for (auto _ : state) {
        auto loaded = read_account(typed);
        if (!loaded || loaded->wallets_seq.size() != kWallets)
            state.SkipWithError("the account did not load");
        benchmark::DoNotOptimize(loaded);
    }
}

// The account `wallet more` starts from: a phrase's seed and its first 10 wallets.
void save_fresh_account() {
    const PhraseWords words = phrase_words_at_spaces(kPhrase);
    AppData fresh = AppData::from_phrase(words.words()).value();
    fresh.add_wallets(10);
    if (auto saved = test::save_account(fresh, kPassword); !saved) {
        std::fprintf(stderr, "%s\n", describe(saved.error()).c_str());
        std::abort();
    }
}

// What `wallet more -c COUNT` does once the password is typed: read the account, derive with
// no lock held, then lock, read it again, append and save.
Status wallet_more(uint64_t count) {
    TypedPassword typed{Secret(kPassword), SeenAccount::now()};
    auto data = read_account(typed);
    if (!data)
        return std::unexpected(data.error());
    return append_wallets(TypedAccount{std::move(typed), std::move(*data)}, count);
}

void wallet_more_100k(benchmark::State& state) {
    bench_home();
    for (auto _ : state) {
        state.PauseTiming();
        save_fresh_account();
        state.ResumeTiming();
        if (auto done = wallet_more(kWallets); !done)
            state.SkipWithError(describe(done.error()).c_str());
    }
}

int wallet_more_peak_child() {
    save_fresh_account();
    auto done = wallet_more(kPeakWallets);
    if (!done)
        std::fprintf(stderr, "%s\n", describe(done.error()).c_str());
    return done ? 0 : 1;
}

// Each iteration runs this program again with `flag` and the bench's HOME, and reports the peak
// resident memory of that run in MB as the counter peak_MB.
void run_children(benchmark::State& state, std::string_view flag) {
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string argument = std::string(flag) + bench_home();
            ::execl("/proc/self/exe", "account_bench", argument.c_str(), nullptr);
            std::_Exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the run of its own failed");
            return;
        }
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
}

void wallet_more_1m_peak(benchmark::State& state) {
    bench_home();
    run_children(state, kPeakChild);
}

int open_child() {
    const TypedPassword typed{Secret(kPassword), SeenAccount::now()};
    auto loaded = read_account(typed);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", describe(loaded.error()).c_str());
        return 1;
    }
    return loaded->wallets_seq.size() == kOpenWallets ? 0 : 1;
}

void open_2m(benchmark::State& state) {
    bench_home();
    if (auto saved = test::save_account(large_record(kOpenWallets), kPassword); !saved) {
        state.SkipWithError(describe(saved.error()).c_str());
        return;
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(
                                    bench_home() + "/.tamzo-client/appdata.aes")) /
                                (1024.0 * 1024.0);
    run_children(state, kOpenChild);
}

void gen_wallets_100k(benchmark::State& state) {
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    for (auto _ : state) {
        if (auto done = tool_gen_wallets({.seed = kPhrase, .count = kWallets, .offset = 0}); !done)
            state.SkipWithError(describe(done.error()).c_str());
    }
    std::fflush(stdout);
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    ::close(null);
}

BENCHMARK(save_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(load_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(wallet_more_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(gen_wallets_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(wallet_more_1m_peak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(open_2m)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reports the counters of the runs of their own (peak memory, file size), which reach the
// summary by benchmark name.
class PeakReporter : public MeanTimesReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        MeanTimesReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (const auto& [name, counter] : run.counters)
                counters[run.run_name.function_name][name] = counter.value;
        }
    }
    [[nodiscard]] double counter(const std::string& run, const std::string& name) const {
        auto found = counters.find(run);
        if (found == counters.end() || !found->second.contains(name))
            return -1;
        return found->second.at(name);
    }
    std::map<std::string, std::map<std::string, double>> counters;
};

void print_goal(const MeanTimesReporter& reporter, const char* what, const std::string& name) {
    auto found = reporter.wall_seconds.find(name);
    if (found == reporter.wall_seconds.end())
        return;
    std::printf("%-28s %7.3f s, CPU %.3f s   (goal < 1 s: %s)\n", what, found->second,
                reporter.cpu_seconds.at(name), found->second < 1.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]).starts_with(kPeakChild)) {
        ::setenv("HOME", argv[1] + kPeakChild.size(), 1);
        return wallet_more_peak_child();
    }
    if (argc == 2 && std::string_view(argv[1]).starts_with(kOpenChild)) {
        ::setenv("HOME", argv[1] + kOpenChild.size(), 1);
        return open_child();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PeakReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSummary (wall clock)\n");
    print_goal(reporter, "save, 100k wallets", "save_100k");
    print_goal(reporter, "load, 100k wallets", "load_100k");
    auto more = reporter.wall_seconds.find("wallet_more_100k");
    auto gen = reporter.wall_seconds.find("gen_wallets_100k");
    if (more != reporter.wall_seconds.end() && gen != reporter.wall_seconds.end()) {
        const double ratio = more->second / gen->second;
        std::printf("wallet more / gen-wallets    %7.3f s / %.3f s = %.2f   (goal <= 1.5: %s)\n",
                    more->second, gen->second, ratio, ratio <= 1.5 ? "met" : "MISSED");
    }
    if (const double peak = reporter.counter("wallet_more_1m_peak", "peak_MB"); peak >= 0) {
        std::printf("wallet more -c 1000000 peak  %7.1f MB   (goal < %.0f MB: %s)\n", peak,
                    kPeakGoalMegabytes, peak < kPeakGoalMegabytes ? "met" : "MISSED");
    }
    if (auto open = reporter.wall_seconds.find("open_2m"); open != reporter.wall_seconds.end()) {
        const double peak = reporter.counter("open_2m", "peak_MB");
        const double file = reporter.counter("open_2m", "file_MB");
        // The whole run of its own: start, read, end.
        std::printf("open, 2M wallets             %7.3f s   (goal < %.0f s: %s)\n", open->second,
                    kOpenGoalSeconds, open->second < kOpenGoalSeconds ? "met" : "MISSED");
        std::printf(
            "open, 2M wallets, peak       %7.1f MB, file %.1f MB   (goal <= the file: %s)\n", peak,
            file, peak >= 0 && peak <= file ? "met" : "MISSED");
    }
    std::filesystem::remove_all(bench_home());
    benchmark::Shutdown();
    return 0;
}
