#include "core/keccak_lanes.hpp"

// Two interleaved states of eight candidates each: sixteen candidates per turn of the loop. One
// state's round is a chain of dependent steps; where vpternlogq takes more than a cycle, one state
// leaves the core waiting and the second fills those waits. Fifty lanes do not fit in 32
// registers, so part of each state lives on the stack; where latency is short that costs more
// than it gains, and the process measures both AVX-512 kernels before it picks one.
namespace tamzo::keccak {

namespace {

using Lane8 = uint64_t __attribute__((vector_size(64)));

[[gnu::target("avx512f")]] std::optional<KernelHit> search_avx512_pair(
    const FixedLanes& fixed, std::span<const uint64_t> words, size_t count, uint64_t min_order) {
    return lanes::search<Lane8, 2>(fixed, words, count, min_order);
}

[[gnu::target("avx512f")]] std::array<U256, kBlockCandidates> hash_block_avx512_pair(
    const FixedLanes& fixed, std::span<const uint64_t, kBlockWords> words) {
    return lanes::hash_block<Lane8>(fixed, words);
}

}  // namespace

const KernelEntry& avx512_pair_kernel() {
    static constexpr KernelEntry entry{Kernel::Avx512Pair, "avx512x2", &search_avx512_pair,
                                       &hash_block_avx512_pair};
    return entry;
}

}  // namespace tamzo::keccak
