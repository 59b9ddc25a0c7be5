// Curve arithmetic against libsodium, side by side in one run:
//   variable base: decode a point, multiply it by a scalar below L, encode the result, against
//                  crypto_scalarmult_ed25519_noclamp (which does the same three steps);
//   base point:    get_public against crypto_scalarmult_ed25519_base_noclamp;
//   wallet step:   one WalletSequence::next plus the wallet's address, as `tool gen-wallets`
//                  and `wallet more` spend it;
//   signing:       build_signature (nonce draw, nonce point, inversion of the nonce) against
//                  libsodium's Ed25519 crypto_sign_detached of a 32-byte message: another
//                  scheme, but the same work of one base-point multiplication and a few
//                  products modulo L, so it shows the scale.
// A summary after the table gives each pair's rate and the ratio of our time to libsodium's.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/mean_times.hpp"
#include "core/edwards.hpp"
#include "core/modarith.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "core/seed.hpp"

namespace {

using namespace tamzo;

constexpr size_t kInputs = 64;

struct Inputs {
    std::vector<U256> scalars;    // below L, non-zero
    std::vector<Bytes32> points;  // encodings of points of the prime-order subgroup
    std::vector<U256> messages;
    std::vector<std::array<uint8_t, crypto_sign_SECRETKEYBYTES>> sodium_keys;
};

const Inputs& inputs() {
    static const Inputs value = [] {
        Inputs in;
        for (size_t i = 0; i < kInputs; ++i) {
            U256 k;
            do {
                k = random_private_key();
            } while (k.is_zero());
            in.scalars.push_back(k);
            in.points.push_back(to_bytes_le(get_public(random_private_key())));
            in.messages.push_back(random_u256());
            std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
            in.sodium_keys.emplace_back();
            crypto_sign_keypair(public_key.data(), in.sodium_keys.back().data());
        }
        return in;
    }();
    return value;
}

void variable_base_tamzo(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const Point p = decode_point(from_bytes_le(in.points[i % kInputs])).value();
        Bytes32 out = to_bytes_le(encode_point(scalar_mul(in.scalars[i % kInputs], p)).value());
        benchmark::DoNotOptimize(out);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void variable_base_libsodium(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const Bytes32 scalar = to_bytes_le(in.scalars[i % kInputs]);
        Bytes32 out{};
        if (crypto_scalarmult_ed25519_noclamp(out.data(), scalar.data(),
                                              in.points[i % kInputs].data()) != 0) {
            state.SkipWithError("libsodium refused the point");
        }
        benchmark::DoNotOptimize(out);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void base_point_tamzo(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        Bytes32 out = to_bytes_le(get_public(in.scalars[i % kInputs]));
        benchmark::DoNotOptimize(out);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void base_point_libsodium(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const Bytes32 scalar = to_bytes_le(in.scalars[i % kInputs]);
        Bytes32 out{};
        if (crypto_scalarmult_ed25519_base_noclamp(out.data(), scalar.data()) != 0) {
            state.SkipWithError("libsodium refused the scalar");
        }
        benchmark::DoNotOptimize(out);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void wallet_step_tamzo(benchmark::State& state) {
    U256 seed = random_u256();
    seed.limbs[2] = seed.limbs[3] = 0;  // a seed value has 128 bits
    WalletSequence sequence(seed);
    for (auto _ : state) {
        const U256 key = sequence.next();
        U256 address = get_public(key);
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(state.iterations());
}

void sign_tamzo(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        auto signature = build_signature(in.messages[i % kInputs], in.scalars[i % kInputs]);
        if (!signature)
            state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(signature);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void sign_libsodium(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        const Bytes32 message = to_bytes_le(in.messages[i % kInputs]);
        std::array<uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                             in.sodium_keys[i % kInputs].data());
        benchmark::DoNotOptimize(signature);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(variable_base_tamzo);
BENCHMARK(variable_base_libsodium);
BENCHMARK(base_point_tamzo);
BENCHMARK(base_point_libsodium);
BENCHMARK(wallet_step_tamzo);
BENCHMARK(sign_tamzo);
BENCHMARK(sign_libsodium);

// CPU time per operation: on a shared machine it is the fairer measure of both sides.
// The target (our time at most twice theirs) holds for the pairs that do the same work.
void print_pair(const MeanTimesReporter& reporter, const char* what, const std::string& ours,
                const std::string& reference, bool with_target = true) {
    auto a = reporter.cpu_seconds.find(ours);
    auto b = reporter.cpu_seconds.find(reference);
    if (a == reporter.cpu_seconds.end() || b == reporter.cpu_seconds.end())
        return;
    const char* verdict = !with_target                 ? ""
                          : a->second <= 2 * b->second ? "  (target <= 2: met)"
                                                       : "  (target <= 2: MISSED)";
    std::printf("%-14s tamzo %9.0f/s   libsodium %9.0f/s   time ratio tamzo/libsodium %.2f%s\n",
                what, 1.0 / a->second, 1.0 / b->second, a->second / b->second, verdict);
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MeanTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSummary (single thread, CPU time)\n");
    print_pair(reporter, "variable base", "variable_base_tamzo", "variable_base_libsodium");
    print_pair(reporter, "base point", "base_point_tamzo", "base_point_libsodium");
    auto wallet = reporter.cpu_seconds.find("wallet_step_tamzo");
    if (wallet != reporter.cpu_seconds.end()) {
        std::printf("wallet step    tamzo %9.0f/s   (1000 wallets: %.1f ms)\n",
                    1.0 / wallet->second, 1000 * 1000 * wallet->second);
    }
    print_pair(reporter, "signing", "sign_tamzo", "sign_libsodium", false);
    benchmark::Shutdown();
    return 0;
}
