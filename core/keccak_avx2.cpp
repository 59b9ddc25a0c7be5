#include "core/keccak_lanes.hpp"

// Four candidates per 256-bit register. Only these two functions are compiled for AVX2, so the
// rest of the program still runs on any x86-64. Without a three-way XOR instruction the fused
// theta would cost twenty operations more a round.
namespace tamzo::keccak {

namespace {

using Lane4 = uint64_t __attribute__((vector_size(32)));

[[gnu::target("avx2")]] std::optional<KernelHit> search_avx2(const FixedLanes& fixed,
                                                             std::span<const uint64_t> words,
                                                             size_t count, uint64_t min_order) {
    return lanes::search<Lane4, 1, lanes::Theta::Explicit>(fixed, words, count, min_order);
}

[[gnu::target("avx2")]] std::array<U256, kBlockCandidates> hash_block_avx2(
    const FixedLanes& fixed, std::span<const uint64_t, kBlockWords> words) {
    return lanes::hash_block<Lane4, lanes::Theta::Explicit>(fixed, words);
}

}  // namespace

const KernelEntry& avx2_kernel() {
    static constexpr KernelEntry entry{"avx2", CpuFeatures{.avx2 = true}, 4, &search_avx2,
                                       &hash_block_avx2};
    return entry;
}

}  // namespace tamzo::keccak
