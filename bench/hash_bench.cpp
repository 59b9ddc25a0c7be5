// The protocol hash of two values, as every coin-order computation outside the search spends it
// (the cache, the confirmation of a found coin, `api` listings): hash_values against OpenSSL's
// SHA3-256 used the way hash_values once used it (a context made, initialised, fed the two
// values, finished and freed per call; the digest fetched once). Also the three-value
// transaction_message and a 40-value sequence, which crosses the sponge's rate ten times.
// Each case runs several times in random interleaving; the summary gives medians of CPU time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/interleaved.hpp"
#include "core/hash.hpp"
#include "core/random.hpp"

namespace {

using namespace tamzo;

constexpr size_t kInputs = 64;

const std::vector<U256>& inputs() {
    static const std::vector<U256> values = [] {
        std::vector<U256> out(kInputs + 40);
        for (U256& v : out)
            v = random_u256();
        return out;
    }();
    return values;
}

void BM_HashValues2(benchmark::State& state) {
    const auto& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const U256 pair[] = {in[i % kInputs], in[(i + 1) % kInputs]};
        benchmark::DoNotOptimize(hash_values(pair));
        ++i;
    }
}

const EVP_MD* sha3_256() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    if (md == nullptr)
        std::abort();
    return md;
}

void BM_OpenSslHashValues2(benchmark::State& state) {
    const auto& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const std::array<Bytes32, 2> bytes = {to_bytes_le(in[i % kInputs]),
                                              to_bytes_le(in[(i + 1) % kInputs])};
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        Bytes32 digest{};
        unsigned int length = 0;
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha3_256(), nullptr) != 1 ||
            EVP_DigestUpdate(ctx, bytes[0].data(), 32) != 1 ||
            EVP_DigestUpdate(ctx, bytes[1].data(), 32) != 1 ||
            EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1) {
            std::abort();
        }
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(from_bytes_le(digest));
        ++i;
    }
}

void BM_TransactionMessage(benchmark::State& state) {
    const auto& in = inputs();
    uint64_t counter = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transaction_message(in[0], in[1], counter));
        ++counter;
    }
}

void BM_HashValues40(benchmark::State& state) {
    const auto values = std::span(inputs()).first(40);
    for (auto _ : state)
        benchmark::DoNotOptimize(hash_values(values));
}

void common(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->MinTime(0.2);
}

BENCHMARK(BM_HashValues2)->Apply(common);
BENCHMARK(BM_OpenSslHashValues2)->Apply(common);
BENCHMARK(BM_TransactionMessage)->Apply(common);
BENCHMARK(BM_HashValues40)->Apply(common);

// Keeps each repetition's CPU time per call for the summary; the console shows the medians.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                cpu_seconds_[run.run_name.function_name].push_back(
                    run.cpu_accumulated_time / static_cast<double>(run.iterations));
            } else if (run.error_occurred || run.aggregate_name == "median") {
                shown.push_back(run);
            }
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // Median CPU seconds per call, or 0 when the case did not run.
    double median(const std::string& name) const {
        const auto found = cpu_seconds_.find(name);
        if (found == cpu_seconds_.end())
            return 0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

  private:
    std::map<std::string, std::vector<double>> cpu_seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!initialize_interleaved(argc, argv))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.median("BM_HashValues2");
    const double openssl = reporter.median("BM_OpenSslHashValues2");
    if (ours > 0 && openssl > 0) {
        std::printf(
            "\nhash_values of two values: %.0f ns, OpenSSL as hash_values used it: %.0f ns; "
            "our time / OpenSSL's %.2f (median CPU time per call)\n",
            ours * 1e9, openssl * 1e9, ours / openssl);
    }
    benchmark::Shutdown();
    return 0;
}
