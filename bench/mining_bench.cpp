// Candidates per second of the mining search, side by side with the loop it replaces: OpenSSL's
// SHA3-256 with a reused context and a digest fetched once, fed from the same buffered ChaCha20
// keystream. Each kernel of the build that this CPU can run is measured on one thread; the
// OpenSSL loop and the search the miner uses (the kernel the trial picked) also on two. The
// trial itself is run again and again, for its cost and its picks, and its candidates are also
// timed in passes taken in turn. The keystream alone gives its share of a candidate's time; it is
// also measured kernel by kernel and, as the reference, with OpenSSL's ChaCha20 as the generator
// once drew it (the same 64-bit counter and zero nonce, so the same bytes). A clock probe on one
// and on two threads tells a host that gives no second core apart from a search that does not
// scale. A summary with the ratios follows.
//
// Shared machines make wall-clock rates jump with the load of others, so each benchmark runs
// several times in random interleaving, and the summary gives medians: per thread by the
// thread's own CPU time, all threads together by wall-clock time.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleaved.hpp"
#include "bench/median.hpp"
#include "core/chacha20.hpp"
#include "core/coin_search.hpp"
#include "core/keccak_kernels.hpp"
#include "core/random.hpp"
#include "src/platform/process.hpp"
#include "tests/support/search_kernel.hpp"

namespace {

using namespace tamzo;

// Counters that carry a kernel's name after these words.
const std::string kPickPrefix = "pick ";
const std::string kInTurnPrefix = "in turn ";

// Far out of reach, so that every batch tries all its candidates.
constexpr uint64_t kUnreachableOrder = 257;
constexpr size_t kBatch = 512;

using platform::thread_cpu_seconds;

// Counts the candidates of one thread's loop; constructed before the loop, finished after it.
class CandidateCount {
  public:
    explicit CandidateCount(benchmark::State& state)
        : state_(state), cpu_start_(thread_cpu_seconds()) {}

    void add(uint64_t n) { candidates_ += n; }

    void finish() {
        const auto n = static_cast<double>(candidates_);
        state_.counters["all_threads"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
        // Both summed over the threads; the summary divides them.
        state_.counters["candidates"] = n;
        state_.counters["cpu_seconds"] = thread_cpu_seconds() - cpu_start_;
    }

  private:
    benchmark::State& state_;
    double cpu_start_;
    uint64_t candidates_ = 0;
};

void BM_OpenSslLoop(benchmark::State& state) {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (md == nullptr || ctx == nullptr)
        std::abort();
    const U256 wallet = random_u256();
    std::array<uint8_t, 64> message{};
    const Bytes32 wallet_bytes = to_bytes_le(wallet);
    std::memcpy(message.data() + 16, wallet_bytes.data() + 16, 16);
    std::memcpy(message.data() + 32, wallet_bytes.data(), 32);
    std::array<uint8_t, 16 * kBatch> keystream{};
    unsigned found = 0;
    CandidateCount count(state);
    for (auto _ : state) {
        random_bytes(keystream);
        for (size_t i = 0; i < kBatch; ++i) {
            std::memcpy(message.data(), keystream.data() + 16 * i, 16);
            Bytes32 digest{};
            unsigned int length = 0;
            if (EVP_DigestInit_ex(ctx, md, nullptr) != 1 ||
                EVP_DigestUpdate(ctx, message.data(), message.size()) != 1 ||
                EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1) {
                std::abort();
            }
            found += leading_zeros(from_bytes_le(digest)) >= kUnreachableOrder;
        }
        count.add(kBatch);
    }
    count.finish();
    benchmark::DoNotOptimize(found);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

// One kernel called directly on keystream blocks, as the search does.
void BM_Kernel(benchmark::State& state, const keccak::KernelEntry* kernel) {
    if (!keccak::can_run(*kernel, detect_cpu_features())) {
        state.SkipWithError("this CPU lacks the instructions");
        return;
    }
    const U256 wallet = random_u256();
    const keccak::FixedLanes fixed = keccak::fixed_lanes(wallet, wallet);
    std::vector<uint64_t> words(kBatch / keccak::kBlockCandidates * keccak::kBlockWords);
    CandidateCount count(state);
    for (auto _ : state) {
        random_bytes_bulk({reinterpret_cast<uint8_t*>(words.data()), words.size() * 8});
        auto hit = kernel->search(fixed, words, kBatch, kUnreachableOrder);
        benchmark::DoNotOptimize(hit);
        count.add(kBatch);
    }
    count.finish();
}

std::string kernel_benchmark_name(const keccak::KernelEntry& kernel) {
    return "BM_Kernel/" + std::string(kernel.name);
}

// The trial that picks the process's kernel, run again and again: what it costs in thread CPU
// time, and how often it picks each candidate (a pick that changes from trial to trial means
// candidates too close to tell apart on this core).
void BM_KernelTrial(benchmark::State& state) {
    const auto candidates = keccak::candidate_kernels(detect_cpu_features());
    std::map<std::string_view, uint64_t> picks;
    CandidateCount count(state);
    for (auto _ : state) {
        ++picks[keccak::fastest_kernel(candidates, thread_cpu_seconds).name];
        count.add(1);
    }
    count.finish();
    for (const auto& [name, n] : picks)
        state.counters[kPickPrefix + std::string(name)] = static_cast<double>(n);
}

// The trial's candidates taking passes of kBatch candidates in turn, as the trial does, but for a
// few seconds of thread CPU time: each pass meets the same load as its neighbours, so the
// kernels compare fairly on a busy machine too, where the rates of separate runs drift with the
// load. A kernel's rate is that of its first-quartile pass: load only makes passes slower, and
// a busy host at times reports a pass impossibly short. Kernels of other widths stay out: a
// 512-bit kernel that follows scalar code runs its first microseconds slower on some cores.
void BM_KernelsInTurn(benchmark::State& state) {
    constexpr double kSeconds = 3;
    const auto kernels = keccak::candidate_kernels(detect_cpu_features());
    const U256 wallet = random_u256();
    const keccak::FixedLanes fixed = keccak::fixed_lanes(wallet, wallet);
    std::vector<uint64_t> words(kBatch / keccak::kBlockCandidates * keccak::kBlockWords);
    random_bytes_bulk({reinterpret_cast<uint8_t*>(words.data()), words.size() * 8});
    std::vector<std::vector<double>> passes(kernels.size());
    CandidateCount count(state);
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        double now = start;
        for (size_t round = 0; now - start < kSeconds; ++round) {
            for (size_t i = 0; i < kernels.size(); ++i) {
                const size_t k = (round + i) % kernels.size();
                const double before = now;
                auto hit = kernels[k]->search(fixed, words, kBatch, kUnreachableOrder);
                benchmark::DoNotOptimize(hit);
                now = thread_cpu_seconds();
                passes[k].push_back(now - before);
                count.add(kBatch);
            }
        }
    }
    count.finish();
    for (size_t k = 0; k < kernels.size(); ++k) {
        std::vector<double>& times = passes[k];
        const auto quartile = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 4);
        std::nth_element(times.begin(), quartile, times.end());
        state.counters[kInTurnPrefix + std::string(kernels[k]->name)] =
            static_cast<double>(kBatch) / *quartile;
    }
}

// The keystream alone, drawn as the search draws it: what the random half of each candidate
// costs.
void BM_Keystream(benchmark::State& state) {
    std::vector<uint64_t> words(kBatch / keccak::kBlockCandidates * keccak::kBlockWords);
    CandidateCount count(state);
    for (auto _ : state) {
        random_bytes_bulk({reinterpret_cast<uint8_t*>(words.data()), words.size() * 8});
        benchmark::DoNotOptimize(words.data());
        count.add(kBatch);
    }
    count.finish();
}

// The keystream of one ChaCha20 kernel, called directly on the search's buffer.
void BM_ChaCha20(benchmark::State& state, const chacha20::Kernel* kernel) {
    if (!covers(detect_cpu_features(), kernel->needs)) {
        state.SkipWithError("this CPU lacks the instructions");
        return;
    }
    std::array<uint8_t, 32> key;
    random_bytes(key);
    const chacha20::Input input = chacha20::input_from_key(key);
    std::vector<uint64_t> words(kBatch / keccak::kBlockCandidates * keccak::kBlockWords);
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(words.data()), words.size() * 8);
    uint64_t counter = 0;
    CandidateCount count(state);
    for (auto _ : state) {
        kernel->keystream(input, counter, bytes);
        counter += chacha20::blocks_for(bytes.size());
        benchmark::DoNotOptimize(words.data());
        count.add(kBatch);
    }
    count.finish();
}

std::string chacha20_benchmark_name(const chacha20::Kernel& kernel) {
    return "BM_ChaCha20/" + std::string(kernel.name);
}

// The reference: OpenSSL's ChaCha20 as the generator drew its keystream before it had its own,
// zeros encrypted in place with a context kept from draw to draw.
void BM_KeystreamOpenSsl(benchmark::State& state) {
    std::array<uint8_t, 32> key;
    random_bytes(key);
    const std::array<uint8_t, 16> iv{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr ||
        EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key.data(), iv.data()) != 1)
        std::abort();
    std::vector<uint64_t> words(kBatch / keccak::kBlockCandidates * keccak::kBlockWords);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    const int size = static_cast<int>(words.size() * 8);
    CandidateCount count(state);
    for (auto _ : state) {
        std::memset(bytes, 0, static_cast<size_t>(size));
        int written = 0;
        if (EVP_EncryptUpdate(ctx, bytes, &written, bytes, size) != 1 || written != size)
            std::abort();
        benchmark::DoNotOptimize(words.data());
        count.add(kBatch);
    }
    count.finish();
    EVP_CIPHER_CTX_free(ctx);
}

// The machine's own clock, per thread: a chain of dependent register additions retires one per
// cycle. With two threads the wall-clock total shows whether the host gives a second core at all,
// which tells a search that does not scale apart from a host that does not.
void BM_ClockProbe(benchmark::State& state) {
    constexpr uint64_t kAddsPerIteration = 1 << 16;
    uint64_t value = 0;
    const uint64_t step = static_cast<uint64_t>(state.thread_index()) + 1;
    CandidateCount count(state);
    for (auto _ : state) {
        for (uint64_t i = 0; i < kAddsPerIteration; i += 8) {
            // A register operand, not an immediate: some cores fold chains of immediate
            // additions at rename and would report more than one per cycle.
            asm volatile(
                "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                : "+r"(value)
                : "r"(step));
        }
        count.add(kAddsPerIteration);
    }
    count.finish();
    benchmark::DoNotOptimize(value);
}

// What decides between the AVX-512 kernels: vpternlogq throughput (16 independent chains)
// against its latency (one dependent chain). Where the two are close, one Keccak state already
// keeps the core busy; where the chain is much slower, a second state has waits to fill.
[[gnu::target("avx512f")]] void ternlog_chains(uint64_t rounds, bool dependent) {
    for (uint64_t i = 0; i < rounds; ++i) {
        if (dependent) {
            asm volatile(".rept 16\n\tvpternlogq $0x96, %%zmm17, %%zmm16, %%zmm0\n\t.endr" ::
                             : "xmm0");
        } else {
            asm volatile(
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm0\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm1\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm2\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm3\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm4\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm5\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm6\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm7\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm8\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm9\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm10\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm11\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm12\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm13\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm14\n\t"
                "vpternlogq $0x96, %%zmm17, %%zmm16, %%zmm15" ::
                    : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                      "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
        }
    }
}

void BM_TernlogProbe(benchmark::State& state, bool dependent) {
    if (!detect_cpu_features().avx512f) {
        state.SkipWithError("this CPU lacks the instructions");
        return;
    }
    constexpr uint64_t kRounds = 1 << 12;  // 16 instructions each
    CandidateCount count(state);
    for (auto _ : state) {
        ternlog_chains(kRounds, dependent);
        count.add(16 * kRounds);
    }
    count.finish();
}

// The search exactly as a miner thread runs it.
void BM_CoinSearch(benchmark::State& state) {
    CoinSearch search(random_u256(), kUnreachableOrder, test::search_kernel());
    CandidateCount count(state);
    for (auto _ : state) {
        auto found = search.run(kBatch);
        benchmark::DoNotOptimize(found);
        count.add(kBatch);
    }
    count.finish();
    state.SetLabel(std::string(test::search_kernel().name));
}

void common(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Repetitions(5)->MinTime(0.3);
}

BENCHMARK(BM_OpenSslLoop)->Apply(common)->Threads(1)->Threads(2);
// BM_Kernel/NAME for every kernel of the build: registered in main().
BENCHMARK(BM_KernelTrial)->Apply(common);
BENCHMARK(BM_KernelsInTurn)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CoinSearch)->Apply(common)->Threads(1)->Threads(2);
BENCHMARK(BM_Keystream)->Apply(common);
BENCHMARK(BM_KeystreamOpenSsl)->Apply(common);
// BM_ChaCha20/NAME for every ChaCha20 kernel of the build: registered in main().
BENCHMARK(BM_ClockProbe)->Apply(common)->Threads(1)->Threads(2);
BENCHMARK_CAPTURE(BM_TernlogProbe, independent, false)->Apply(common);
BENCHMARK_CAPTURE(BM_TernlogProbe, dependent, true)->Apply(common);

std::string short_name(const benchmark::BenchmarkReporter::Run& run) {
    const benchmark::BenchmarkName& n = run.run_name;
    return n.function_name + (n.args.empty() ? "" : "/" + n.args) + "/" +
           (n.threads.empty() ? "threads:1" : n.threads);
}

// Keeps each repetition's rates for the summary; the console shows only the medians.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred) {
                shown.push_back(run);
            } else if (run.run_type == Run::RT_Iteration) {
                const std::string name = short_name(run);
                Samples& s = samples_[name];
                s.per_thread_cpu.push_back(run.counters.at("candidates").value /
                                           run.counters.at("cpu_seconds").value);
                s.all_threads_wall.push_back(run.counters.at("all_threads").value);
                for (const auto& [counter, value] : run.counters) {
                    if (counter.starts_with(kPickPrefix))
                        s.picks[counter.substr(kPickPrefix.size())] += value.value;
                    if (counter.starts_with(kInTurnPrefix))
                        in_turn_[counter.substr(kInTurnPrefix.size())] = value.value;
                }
            } else if (run.aggregate_name == "median") {
                shown.push_back(run);
            }
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void print_summary() const {
        const auto base = samples_.find("BM_OpenSslLoop/threads:1");
        if (base == samples_.end())
            return;
        const double base_rate = median(base->second.per_thread_cpu);
        const double base_wall = median(base->second.all_threads_wall);
        const keccak::KernelEntry& picked = test::search_kernel();
        const auto candidates = keccak::candidate_kernels(detect_cpu_features());
        std::printf(
            "\nMedian candidates per second (kernel of this process: %s). Ratios against the "
            "OpenSSL loop on one thread.\n",
            std::string(picked.name).c_str());
        std::printf("  %-38s %22s %26s %14s\n", "", "per thread (CPU time)",
                    "all threads (wall clock)", "in turn");
        for (const Row& row : summary_rows()) {
            const Samples* s = find(row.name);
            if (s == nullptr)
                continue;
            const double per_thread = median(s->per_thread_cpu);
            const double all = median(s->all_threads_wall);
            std::printf("  %-38s %8.2f M/s %7.2fx %12.2f M/s %7.2fx %14s%s\n", row.name.c_str(),
                        per_thread / 1e6, per_thread / base_rate, all / 1e6, all / base_wall,
                        in_turn(row.kernel).c_str(), mark(row.kernel, candidates, picked));
        }
        if (!in_turn_.empty()) {
            std::printf(
                "In turn: the candidates taking passes of %zu in turn, first-quartile pass "
                "(CPU time).\n",
                kBatch);
        }
        if (const Samples* trial = find("BM_KernelTrial/threads:1")) {
            std::string picks;
            double trials = 0;
            for (const auto& [name, n] : trial->picks) {
                picks += (picks.empty() ? "" : ", ") + name + " " + std::to_string(lround(n));
                trials += n;
            }
            std::printf(
                "\nTrial among the %zu candidates: %.2f ms of thread CPU time; picks in %.0f "
                "trials: %s.\n",
                candidates.size(), 1e3 / median(trial->per_thread_cpu), trials, picks.c_str());
        }
        const Samples* search = find("BM_CoinSearch/threads:1");
        const Samples* keystream = find("BM_Keystream/threads:1");
        if (search != nullptr && keystream != nullptr) {
            const double search_rate = median(search->per_thread_cpu);
            const double keystream_rate = median(keystream->per_thread_cpu);
            std::printf(
                "\nKeystream alone (%s kernel): %.1f M candidates/s per thread (%.2f GB/s), "
                "%.1f %% of a candidate's time in the search.\n",
                std::string(chacha20::best_kernel().name).c_str(), keystream_rate / 1e6,
                keystream_rate * 16 / 1e9, 100 * search_rate / keystream_rate);
            if (const Samples* openssl = find("BM_KeystreamOpenSsl/threads:1")) {
                const double openssl_rate = median(openssl->per_thread_cpu);
                std::printf(
                    "OpenSSL's ChaCha20: %.1f M candidates/s (%.2f GB/s); ours / OpenSSL's "
                    "%.2fx.\n",
                    openssl_rate / 1e6, openssl_rate * 16 / 1e9, keystream_rate / openssl_rate);
            }
        }
        const Samples* search2 = find("BM_CoinSearch/threads:2");
        const Samples* clock1 = find("BM_ClockProbe/threads:1");
        const Samples* clock2 = find("BM_ClockProbe/threads:2");
        if (search != nullptr && search2 != nullptr && clock1 != nullptr && clock2 != nullptr) {
            const double clock = median(clock1->per_thread_cpu);
            std::printf(
                "Clock probe: %.2f G dependent additions/s per thread (CPU time), about the "
                "core's clock.\n",
                clock / 1e9);
            const Samples* independent = find("BM_TernlogProbe/independent/threads:1");
            const Samples* dependent = find("BM_TernlogProbe/dependent/threads:1");
            if (independent != nullptr && dependent != nullptr) {
                std::printf(
                    "vpternlogq per cycle: %.2f in 16 independent chains, %.2f in one dependent "
                    "chain.\n",
                    median(independent->per_thread_cpu) / clock,
                    median(dependent->per_thread_cpu) / clock);
            }
            std::printf(
                "Two threads against one, wall clock: search %.2fx, clock probe %.2fx (2.00x "
                "when the host gives a second core).\n",
                median(search2->all_threads_wall) / median(search->all_threads_wall),
                median(clock2->all_threads_wall) / median(clock1->all_threads_wall));
        }
    }

  private:
    struct Samples {
        std::vector<double> per_thread_cpu;
        std::vector<double> all_threads_wall;
        std::map<std::string, double> picks;  // trial runs only: how often each kernel won
    };

    struct Row {
        std::string name;
        const keccak::KernelEntry* kernel = nullptr;  // the kernel a BM_Kernel row measures
    };

    static std::vector<Row> summary_rows() {
        std::vector<Row> rows = {{"BM_OpenSslLoop/threads:1"},
                                 {"BM_OpenSslLoop/threads:2"},
                                 {"BM_KeystreamOpenSsl/threads:1"},
                                 {"BM_Keystream/threads:1"}};
        for (const chacha20::Kernel* kernel : chacha20::built_kernels())
            rows.push_back({chacha20_benchmark_name(*kernel) + "/threads:1"});
        for (const keccak::KernelEntry* kernel : keccak::built_kernels())
            rows.push_back({kernel_benchmark_name(*kernel) + "/threads:1", kernel});
        rows.push_back({"BM_CoinSearch/threads:1"});
        rows.push_back({"BM_CoinSearch/threads:2"});
        return rows;
    }

    // Whether the trial chose among this row's kernel, and whether it picked it for this process.
    static const char* mark(const keccak::KernelEntry* kernel,
                            const std::vector<const keccak::KernelEntry*>& candidates,
                            const keccak::KernelEntry& picked) {
        if (kernel == &picked)
            return "  candidate, picked";
        if (std::find(candidates.begin(), candidates.end(), kernel) != candidates.end())
            return "  candidate";
        return "";
    }

    const Samples* find(std::string_view name) const {
        const auto found = samples_.find(name);
        return found == samples_.end() ? nullptr : &found->second;
    }

    // The kernel's rate in the candidates' passes taken in turn, if that case ran and timed it.
    std::string in_turn(const keccak::KernelEntry* kernel) const {
        if (kernel == nullptr)
            return "";
        const auto found = in_turn_.find(kernel->name);
        if (found == in_turn_.end())
            return "";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f M/s", found->second / 1e6);
        return text;
    }

    std::map<std::string, Samples, std::less<>> samples_;
    std::map<std::string, double, std::less<>> in_turn_;  // kernel name: candidates per second
};

}  // namespace

int main(int argc, char** argv) {
    if (!initialize_interleaved(argc, argv))
        return 1;
    for (const keccak::KernelEntry* kernel : keccak::built_kernels())
        benchmark::RegisterBenchmark(kernel_benchmark_name(*kernel).c_str(), BM_Kernel, kernel)
            ->Apply(common);
    for (const chacha20::Kernel* kernel : chacha20::built_kernels())
        benchmark::RegisterBenchmark(chacha20_benchmark_name(*kernel).c_str(), BM_ChaCha20, kernel)
            ->Apply(common);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    return 0;
}
