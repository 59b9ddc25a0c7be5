#include "core/keccak_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "vectors.hpp"

namespace tamzo::keccak {

// Names the kernel in test output instead of its bytes.
void PrintTo(Kernel kind, std::ostream* out) {
    *out << kernel_entry(kind).name;
}

namespace {

// The referee: OpenSSL's SHA3-256 behind hash_values.
U256 reference_hash(const U256& coin, const U256& wallet) {
    const U256 values[] = {coin, wallet};
    return hash_values(values);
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

bool cpu_has(Kernel kind) {
    const CpuFeatures cpu = detect_cpu_features();
    switch (kind) {
        case Kernel::Avx512:
        case Kernel::Avx512Pair:
            return cpu.avx512f;
        case Kernel::Avx2:
            return cpu.avx2;
        case Kernel::Scalar:
            return true;
    }
    return false;
}

class KernelTest : public testing::TestWithParam<Kernel> {
  protected:
    void SetUp() override {
        if (!cpu_has(GetParam()))
            GTEST_SKIP() << "this CPU lacks the instructions";
    }
    const KernelEntry& kernel() const { return kernel_entry(GetParam()); }
};

TEST_P(KernelTest, EntryIsTheRequestedKernel) {
    EXPECT_EQ(kernel().kind, GetParam());
}

TEST_P(KernelTest, HashBlockMatchesOpenSslInEveryLane) {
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
TEST_P(KernelTest, SearchFindsTheSameFirstHitAsOpenSsl) {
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

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest,
                         testing::Values(Kernel::Scalar, Kernel::Avx2, Kernel::Avx512,
                                         Kernel::Avx512Pair),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return std::string(kernel_entry(info.param).name);
                         });

TEST(KernelDispatch, BestUnitTheFeaturesAllow) {
    struct Case {
        CpuFeatures features;
        Kernel expected;
    };
    const Case cases[] = {
        {{.avx2 = false, .avx512f = false}, Kernel::Scalar},
        {{.avx2 = true, .avx512f = false}, Kernel::Avx2},
        {{.avx2 = true, .avx512f = true}, Kernel::Avx512},
        // The 8-way kernel needs nothing beyond AVX-512F.
        {{.avx2 = false, .avx512f = true}, Kernel::Avx512},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_kernel(c.features), c.expected)
            << "avx2 " << c.features.avx2 << " avx512f " << c.features.avx512f;
    }
}

TEST(KernelDispatch, EveryVariantHasTheWidthOfTheWidestKernel) {
    struct Case {
        Kernel widest;
        std::vector<Kernel> variants;
    };
    const Case cases[] = {
        {Kernel::Scalar, {Kernel::Scalar}},
        {Kernel::Avx2, {Kernel::Avx2}},
        {Kernel::Avx512, {Kernel::Avx512, Kernel::Avx512Pair}},
    };
    for (const Case& c : cases) {
        const auto variants = kernel_variants(c.widest);
        EXPECT_EQ(std::vector<Kernel>(variants.begin(), variants.end()), c.variants)
            << kernel_entry(c.widest).name;
    }
}

TEST(KernelDispatch, ProcessKernelRunsOnThisCpu) {
    EXPECT_TRUE(cpu_has(best_kernel().kind));
    const auto variants = kernel_variants(choose_kernel(detect_cpu_features()));
    EXPECT_NE(std::find(variants.begin(), variants.end(), best_kernel().kind), variants.end());
}

// The trial must tell kernels apart by speed, not by the order they are listed in: the portable
// kernel is several times slower than a vector kernel however loaded the machine is.
TEST(KernelDispatch, FastestKernelPicksTheFasterOfTwo) {
    EXPECT_EQ(fastest_kernel(std::vector{Kernel::Scalar}), Kernel::Scalar);
    const Kernel vector_kernel = detect_cpu_features().avx512f ? Kernel::Avx512
                                 : detect_cpu_features().avx2  ? Kernel::Avx2
                                                               : Kernel::Scalar;
    if (vector_kernel == Kernel::Scalar)
        GTEST_SKIP() << "this CPU has no vector kernel";
    EXPECT_EQ(fastest_kernel(std::vector{Kernel::Scalar, vector_kernel}), vector_kernel);
    EXPECT_EQ(fastest_kernel(std::vector{vector_kernel, Kernel::Scalar}), vector_kernel);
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
