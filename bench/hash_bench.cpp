// The protocol hash as every coin-order computation outside the search spends it (the cache, the
// confirmation of a found coin, `api` listings), against OpenSSL's SHA3-256 used the way
// hash_values once used it: a context made, initialised, fed value by value, finished and freed
// per call, the digest fetched once. Two values (one permutation), the three-value
// transaction_message (one), 40 values (1280 bytes, ten permutations: the permutation's own
// speed shows), and a 4 KiB message given whole to sha3_256 and to one EVP_Digest call (31
// permutations, no per-value cost on either side). Also each form of the permutation that this
// CPU runs, alone, one permutation after another. Each case runs several times in random
// interleaving; the summary gives medians of CPU time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/interleaved.hpp"
#include "bench/median.hpp"
#include "core/cpu_features.hpp"
#include "core/hash.hpp"
#include "core/keccak_permute.hpp"
#include "core/random.hpp"
#include "core/sha3.hpp"

namespace {

using namespace tamzo;

constexpr size_t kInputs = 64;
constexpr size_t kLongValues = 40;
constexpr size_t kMessageBytes = 4096;

const std::vector<U256>& inputs() {
    static const std::vector<U256> values = [] {
        std::vector<U256> out(kInputs + kLongValues);
        for (U256& v : out)
            v = random_u256();
        return out;
    }();
    return values;
}

const std::vector<uint8_t>& message() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out(kMessageBytes);
        random_bytes(out);
        return out;
    }();
    return bytes;
}

const EVP_MD* sha3_256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    if (md == nullptr)
        std::abort();
    return md;
}

// OpenSSL as hash_values used it: one context per call, one update per value.
U256 openssl_hash_values(std::span<const U256> values) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha3_256_md(), nullptr) != 1)
        std::abort();
    for (const U256& value : values) {
        const Bytes32 bytes = to_bytes_le(value);
        if (EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1)
            std::abort();
    }
    Bytes32 digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1)
        std::abort();
    EVP_MD_CTX_free(ctx);
    return from_bytes_le(digest);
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

void BM_OpenSslHashValues2(benchmark::State& state) {
    const auto& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const U256 pair[] = {in[i % kInputs], in[(i + 1) % kInputs]};
        benchmark::DoNotOptimize(openssl_hash_values(pair));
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

void BM_OpenSslTransactionMessage(benchmark::State& state) {
    const auto& in = inputs();
    uint64_t counter = 0;
    for (auto _ : state) {
        const U256 values[] = {in[0], in[1], from_u64(counter)};
        benchmark::DoNotOptimize(openssl_hash_values(values));
        ++counter;
    }
}

void BM_HashValues40(benchmark::State& state) {
    const auto values = std::span(inputs()).first(kLongValues);
    for (auto _ : state)
        benchmark::DoNotOptimize(hash_values(values));
}

void BM_OpenSslHashValues40(benchmark::State& state) {
    const auto values = std::span(inputs()).first(kLongValues);
    for (auto _ : state)
        benchmark::DoNotOptimize(openssl_hash_values(values));
}

void BM_Sha3Message4K(benchmark::State& state) {
    const auto& bytes = message();
    for (auto _ : state)
        benchmark::DoNotOptimize(sha3_256(bytes));
}

void BM_OpenSslSha3Message4K(benchmark::State& state) {
    const auto& bytes = message();
    for (auto _ : state) {
        std::array<uint8_t, 32> digest{};
        unsigned int length = 0;
        if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha3_256_md(),
                       nullptr) != 1) {
            std::abort();
        }
        benchmark::DoNotOptimize(digest);
    }
}

void BM_Permute(benchmark::State& state, const keccak::PermuteForm* form) {
    uint64_t lanes[25] = {};
    for (auto _ : state) {
        form->permute(lanes);
        benchmark::DoNotOptimize(lanes);
    }
}

void common(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->MinTime(0.2);
}

BENCHMARK(BM_HashValues2)->Apply(common);
BENCHMARK(BM_OpenSslHashValues2)->Apply(common);
BENCHMARK(BM_TransactionMessage)->Apply(common);
BENCHMARK(BM_OpenSslTransactionMessage)->Apply(common);
BENCHMARK(BM_HashValues40)->Apply(common);
BENCHMARK(BM_OpenSslHashValues40)->Apply(common);
BENCHMARK(BM_Sha3Message4K)->Apply(common);
BENCHMARK(BM_OpenSslSha3Message4K)->Apply(common);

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
        return ::median(found->second);
    }

  private:
    std::map<std::string, std::vector<double>> cpu_seconds_;
};

struct Comparison {
    const char* what;
    const char* ours;
    const char* openssl;
};

constexpr Comparison kComparisons[] = {
    {"hash_values, 2 values (64 bytes)", "BM_HashValues2", "BM_OpenSslHashValues2"},
    {"transaction_message (96 bytes)", "BM_TransactionMessage", "BM_OpenSslTransactionMessage"},
    {"hash_values, 40 values (1280 bytes)", "BM_HashValues40", "BM_OpenSslHashValues40"},
    {"sha3_256 of 4096 bytes", "BM_Sha3Message4K", "BM_OpenSslSha3Message4K"},
};

}  // namespace

int main(int argc, char** argv) {
    if (!initialize_interleaved(argc, argv))
        return 1;
    for (const keccak::PermuteForm* form : keccak::built_permute_forms()) {
        if (covers(detect_cpu_features(), form->needs)) {
            const std::string name = "BM_Permute/" + std::string(form->name);
            common(benchmark::RegisterBenchmark(name.c_str(), BM_Permute, form));
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool header = false;
    for (const Comparison& c : kComparisons) {
        const double ours = reporter.median(c.ours);
        const double openssl = reporter.median(c.openssl);
        if (ours <= 0 || openssl <= 0)
            continue;
        if (!header) {
            std::printf("\nmedian CPU time per call: ours, OpenSSL's, our time / OpenSSL's\n");
            header = true;
        }
        std::printf("%-38s %9.0f ns %9.0f ns %6.2f\n", c.what, ours * 1e9, openssl * 1e9,
                    ours / openssl);
    }
    for (const keccak::PermuteForm* form : keccak::built_permute_forms()) {
        const double permute = reporter.median("BM_Permute/" + std::string(form->name));
        if (permute > 0) {
            std::printf("one permutation, form %-16.*s %9.0f ns\n",
                        static_cast<int>(form->name.size()), form->name.data(), permute * 1e9);
        }
    }
    benchmark::Shutdown();
    return 0;
}
