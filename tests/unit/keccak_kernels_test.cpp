#include "core/keccak_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "core/sha3.hpp"
#include "src/platform/process.hpp"
#include "vectors.hpp"
#if defined(TAMZO_OPENSSL_REFEREE)
#include "openssl_referee.hpp"
#endif

namespace tamzo::keccak {

// Names the kernel in test output instead of its address.
void PrintTo(const KernelEntry* kernel, std::ostream* out) {
    *out << kernel->name;
}

namespace {

// The referee: OpenSSL's SHA3-256 (hash_values shares the portable kernel's round code). A build
// without it (Windows) takes the core's sponge, which knows nothing of lanes and is held to FIPS
// 202's examples and the independent vectors in the same run: the wide kernels, each compiled on
// its own for its instructions, are still checked against other code.
U256 reference_hash(const U256& coin, const U256& wallet) {
    std::array<uint8_t, 64> message;
    const Bytes32 coin_bytes = to_bytes_le(coin), wallet_bytes = to_bytes_le(wallet);
    std::copy(coin_bytes.begin(), coin_bytes.end(), message.begin());
    std::copy(wallet_bytes.begin(), wallet_bytes.end(), message.begin() + 32);
#if defined(TAMZO_OPENSSL_REFEREE)
    return from_bytes_le(test::openssl_sha3_256(message));
#else
    return from_bytes_le(sha3_256(message));
#endif
}

U256 candidate_coin(std::span<const uint64_t> words, size_t index, const U256& upper) {
    const CandidateLow low = candidate_low(words, index);
    return U256{{low.limb0, low.limb1, upper.limbs[2], upper.limbs[3]}};
}

std::vector<uint64_t> random_words(size_t blocks) {
    std::vector<uint64_t> words(blocks * kBlockWords);
    for (auto& word : words)
        word = random_u64();
    return words;
}

// Every kernel of the build, each where this CPU can run it: the trial may pick any of them.
class KernelTest : public testing::TestWithParam<const KernelEntry*> {
  protected:
    void SetUp() override {
        if (!can_run(kernel(), detect_cpu_features()))
            GTEST_SKIP() << "this CPU lacks the instructions";
    }
    const KernelEntry& kernel() const { return *GetParam(); }
};

TEST_P(KernelTest, HashBlockMatchesTheRefereeInEveryLane) {
    for (int round = 0; round < 300; ++round) {
        const U256 coin_upper = random_u256();
        const U256 wallet = random_u256();
        const auto words = random_words(1);
        const auto hashes = kernel().hash_block(fixed_lanes(coin_upper, wallet),
                                                std::span<const uint64_t, 16>(words));
        for (size_t j = 0; j < kBlockCandidates; ++j) {
            ASSERT_EQ(hashes[j], reference_hash(candidate_coin(words, j, coin_upper), wallet))
                << "lane " << j;
        }
    }
}

// Coins mined by an independent implementation, each placed in every lane of a block.
TEST_P(KernelTest, HashBlockMatchesMinedVectors) {
    for (const auto& record : test::load_vectors("coin_order.json", "coin_order")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const U256 coin = test::hex(record["input"]["coin"]);
        const U256 wallet = test::hex(record["input"]["wallet"]);
        const U256 expected = test::hex(record["expected"]["hash"]);
        auto words = random_words(1);
        for (size_t j = 0; j < kBlockCandidates; ++j) {
            words[j] = coin.limbs[0];
            words[kBlockCandidates + j] = coin.limbs[1];
        }
        const auto hashes =
            kernel().hash_block(fixed_lanes(coin, wallet), std::span<const uint64_t, 16>(words));
        for (size_t j = 0; j < kBlockCandidates; ++j)
            EXPECT_EQ(hashes[j], expected) << "lane " << j;
        EXPECT_EQ(leading_zeros(expected), record["expected"]["order"].get<unsigned>());
    }
}

// Low minimum orders make hits common, so the full-digest path runs in every lane position and
// the top-lane test must never skip a hit or let a miss through.
TEST_P(KernelTest, SearchFindsTheSameFirstHitAsTheReferee) {
    for (uint64_t min_order : {0, 1, 2, 3, 4, 6, 9, 12}) {
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(testing::Message() << "min_order " << min_order << " round " << round);
            const U256 wallet = random_u256();
            // Odd numbers of blocks leave a block to a kernel's single-state tail; counts end
            // inside a block and inside a vector as well as at a block end.
            const size_t blocks = 1 + static_cast<size_t>(random_u64() % 32);
            const auto words = random_words(blocks);
            const size_t count =
                1 + static_cast<size_t>(random_u64() % (blocks * kBlockCandidates));
            const auto hit = kernel().search(fixed_lanes(wallet, wallet), words, count, min_order);
            std::optional<KernelHit> expected;
            for (size_t i = 0; i < count && !expected; ++i) {
                const U256 hash = reference_hash(candidate_coin(words, i, wallet), wallet);
                if (leading_zeros(hash) >= min_order)
                    expected = KernelHit{i, hash};
            }
            ASSERT_EQ(hit.has_value(), expected.has_value());
            if (hit) {
                EXPECT_EQ(hit->index, expected->index);
                EXPECT_EQ(hit->hash, expected->hash);
            }
        }
    }
}

TEST_P(KernelTest, SearchWithoutCandidatesOrUnreachableOrderFindsNothing) {
    const U256 wallet = random_u256();
    const auto words = random_words(4);
    const FixedLanes fixed = fixed_lanes(wallet, wallet);
    EXPECT_FALSE(kernel().search(fixed, words, 0, 0).has_value());
    for (uint64_t min_order : {uint64_t{64}, uint64_t{200}, uint64_t{257}, UINT64_MAX}) {
        EXPECT_FALSE(kernel().search(fixed, words, 4 * kBlockCandidates, min_order).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, testing::ValuesIn(built_kernels()),
                         [](const testing::TestParamInfo<const KernelEntry*>& kernel) {
                             std::string name(kernel.param->name);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// For every CPU the program may meet: the trial times only kernels that CPU can run (anything
// else dies of an illegal instruction), all of one width, and every built kernel of that width
// (a kernel left out is never picked, however fast it would be on that core).
TEST(KernelDispatch, CandidatesAreEveryKernelOfTheWidestRunnableWidth) {
    for (const bool avx2 : {false, true}) {
        for (const bool avx512f : {false, true}) {
            const CpuFeatures features{.avx2 = avx2, .avx512f = avx512f};
            SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << " avx512f " << avx512f);
            const auto candidates = candidate_kernels(features);
            ASSERT_FALSE(candidates.empty());
            const size_t width = candidates.front()->width;
            for (const KernelEntry* kernel : candidates) {
                EXPECT_TRUE(can_run(*kernel, features)) << kernel->name;
                EXPECT_EQ(kernel->width, width) << kernel->name;
            }
            for (const KernelEntry* kernel : built_kernels()) {
                if (!can_run(*kernel, features))
                    continue;
                EXPECT_LE(kernel->width, width) << kernel->name;
                if (kernel->width == width) {
                    EXPECT_NE(std::find(candidates.begin(), candidates.end(), kernel),
                              candidates.end())
                        << kernel->name;
                }
            }
        }
    }
}

TEST(KernelDispatch, TheChosenKernelIsACandidateOfThisCpu) {
    const auto candidates = candidate_kernels(detect_cpu_features());
    const KernelEntry& chosen = choose_search_kernel(platform::thread_cpu_seconds);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), &chosen), candidates.end())
        << chosen.name;
}

// The trial must tell kernels apart by speed, not by the order they are listed in: the portable
// kernel is several times slower than a vector kernel however loaded the machine is, wherever
// it stands among the candidates.
TEST(KernelDispatch, TrialNeverPicksThePortableKernelBesideVectorKernels) {
    EXPECT_EQ(&fastest_kernel(std::vector{&scalar_kernel()}, platform::thread_cpu_seconds),
              &scalar_kernel());
    const auto candidates = candidate_kernels(detect_cpu_features());
    if (candidates.front()->width == 1)
        GTEST_SKIP() << "this CPU has no vector kernel";
    for (size_t position = 0; position <= candidates.size(); ++position) {
        auto kernels = candidates;
        kernels.insert(kernels.begin() + static_cast<std::ptrdiff_t>(position), &scalar_kernel());
        const KernelEntry& picked = fastest_kernel(kernels, platform::thread_cpu_seconds);
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), &picked), candidates.end())
            << picked.name << " with the portable kernel at " << position;
    }
}

TEST(KernelDispatch, TopLaneMaskKeepsTheBitsThatMustBeZero) {
    struct Case {
        uint64_t min_order;
        uint64_t mask;
    };
    const Case cases[] = {
        {0, 0},
        {1, 0x8000000000000000},
        {12, 0xFFF0000000000000},
        {63, 0xFFFFFFFFFFFFFFFE},
        {64, ~uint64_t{0}},
        // Beyond the top lane a candidate must at least have a zero top lane; the lower lanes
        // are then checked on the full digest.
        {65, ~uint64_t{0}},
        {UINT64_MAX, ~uint64_t{0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(top_lane_mask(c.min_order), c.mask) << c.min_order;
}

}  // namespace
}  // namespace tamzo::keccak
