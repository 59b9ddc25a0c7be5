#include "core/chacha20_lanes.hpp"

// Eight blocks per 256-bit register, word i of block j in lane j. Only this kernel function is
// compiled for AVX2, so the rest of the program still runs on any x86-64. Sixteen words do not
// fit in the 16 registers beside the temporaries, so a few live on the stack; four blocks in
// 128-bit halves would cost shuffles between rounds instead.
namespace tamzo::chacha20 {

namespace {

using Words8 = uint32_t __attribute__((vector_size(32)));

// Two 8x8 transpositions, words 0-7 and 8-15 of the eight blocks: each block's half is then one
// register.
[[gnu::always_inline]] inline void store_blocks(const Words8 (&x)[16], uint8_t* out) {
    constexpr auto all = std::make_index_sequence<8>{};
    for (size_t half = 0; half < 2; ++half) {
        Words8 r[8];
        for (size_t i = 0; i < 8; ++i)
            r[i] = x[8 * half + i];
        lanes::transpose_within_128(r[0], r[1], r[2], r[3]);
        lanes::transpose_within_128(r[4], r[5], r[6], r[7]);
        // r[k]'s lane L: words 0-3 of this half of block 4L + k; r[4 + k]'s: words 4-7.
        for (size_t k = 0; k < 4; ++k) {
            lanes::store_words(lanes::join_halves<false>(r[k], r[4 + k], all),
                               out + kBlockBytes * k + 32 * half);
            lanes::store_words(lanes::join_halves<true>(r[k], r[4 + k], all),
                               out + kBlockBytes * (4 + k) + 32 * half);
        }
    }
}

[[gnu::target("avx2")]] void keystream_avx2(const Input& input, uint64_t counter,
                                            std::span<uint8_t> out) {
    lanes::keystream<Words8, store_blocks>(input, counter, out);
}

}  // namespace

const Kernel& avx2_kernel() {
    static constexpr Kernel entry{"avx2", CpuFeatures{.avx2 = true}, 8, &keystream_avx2};
    return entry;
}

}  // namespace tamzo::chacha20
