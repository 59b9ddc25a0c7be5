#include "core/keccak_lanes.hpp"

// The portable kernel: one candidate at a time in plain 64-bit lanes, for any target.
namespace tamzo::keccak {

namespace {

std::optional<KernelHit> search_scalar(const FixedLanes& fixed, std::span<const uint64_t> words,
                                       size_t count, uint64_t min_order) {
    return lanes::search<uint64_t, 1, lanes::Theta::Explicit>(fixed, words, count, min_order);
}

std::array<U256, kBlockCandidates> hash_block_scalar(const FixedLanes& fixed,
                                                     std::span<const uint64_t, kBlockWords> words) {
    return lanes::hash_block<uint64_t, lanes::Theta::Explicit>(fixed, words);
}

}  // namespace

const KernelEntry& scalar_kernel() {
    static constexpr KernelEntry entry{"scalar", CpuFeatures{}, 1, &search_scalar,
                                       &hash_block_scalar};
    return entry;
}

}  // namespace tamzo::keccak
