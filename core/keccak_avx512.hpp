#pragma once

// Eight candidates per 512-bit register: chi becomes one vpternlogq and every rotation one
// vprolq. Only the functions made from these templates are compiled for AVX-512F, so the rest of
// the program still runs on any x86-64. Only the AVX-512 kernel sources include this header.

#include <string_view>

#include "core/keccak_lanes.hpp"

namespace tamzo::keccak {

// Internal linkage: each kernel source gets its own copies, built by its own compiler. Two
// sources may make the same instantiation with different compilers, and the linker must never
// keep one of them for both.
namespace {

using Lane8 = uint64_t __attribute__((vector_size(64)));

template <size_t States, lanes::Theta Form>
[[gnu::target("avx512f")]] std::optional<KernelHit> search_avx512(const FixedLanes& fixed,
                                                                  std::span<const uint64_t> words,
                                                                  size_t count,
                                                                  uint64_t min_order) {
    return lanes::search<Lane8, States, Form>(fixed, words, count, min_order);
}

template <lanes::Theta Form>
[[gnu::target("avx512f")]] std::array<U256, kBlockCandidates> hash_block_avx512(
    const FixedLanes& fixed, std::span<const uint64_t, kBlockWords> words) {
    return lanes::hash_block<Lane8, Form>(fixed, words);
}

// A kernel of `States` interleaved states; the full digests of a hit's block need only one.
template <size_t States, lanes::Theta Form>
constexpr KernelEntry avx512_entry(std::string_view name) {
    return KernelEntry{name, CpuFeatures{.avx512f = true}, 8, &search_avx512<States, Form>,
                       &hash_block_avx512<Form>};
}

}  // namespace

}  // namespace tamzo::keccak
