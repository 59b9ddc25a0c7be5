#include "core/keccak_lanes.hpp"

// Eight candidates per 512-bit register: chi becomes one vpternlogq and every rotation one
// vprolq. Only these two functions are compiled for AVX-512F, so the rest of the program still
// runs on any x86-64.
namespace tamzo::keccak {

namespace {

using Lane8 = uint64_t __attribute__((vector_size(64)));

[[gnu::target("avx512f")]] std::optional<KernelHit> search_avx512(const FixedLanes& fixed,
                                                                  std::span<const uint64_t> words,
                                                                  size_t count,
                                                                  uint64_t min_order) {
    return lanes::search<Lane8, 1>(fixed, words, count, min_order);
}

[[gnu::target("avx512f")]] std::array<U256, kBlockCandidates> hash_block_avx512(
    const FixedLanes& fixed, std::span<const uint64_t, kBlockWords> words) {
    return lanes::hash_block<Lane8>(fixed, words);
}

}  // namespace

const KernelEntry& avx512_kernel() {
    static constexpr KernelEntry entry{Kernel::Avx512, "avx512", &search_avx512,
                                       &hash_block_avx512};
    return entry;
}

}  // namespace tamzo::keccak
