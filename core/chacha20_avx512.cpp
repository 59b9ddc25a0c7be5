#include "core/chacha20_lanes.hpp"

// Sixteen blocks per 512-bit register, word i of block j in lane j, and every rotation one
// vprold. Only this kernel function is compiled for AVX-512F, so the rest of the program still
// runs on any x86-64.
namespace tamzo::chacha20 {

namespace {

using Words16 = uint32_t __attribute__((vector_size(64)));

// The 16x16 transposition: each block is then one register.
[[gnu::always_inline]] inline void store_blocks(const Words16 (&x)[16], uint8_t* out) {
    constexpr auto all = std::make_index_sequence<16>{};
    Words16 r[16];
    for (size_t i = 0; i < 16; ++i)
        r[i] = x[i];
    for (size_t g = 0; g < 16; g += 4)
        lanes::transpose_within_128(r[g], r[g + 1], r[g + 2], r[g + 3]);
    // r[4g + k]'s 128-bit lane L: words 4g to 4g + 3 of block 4L + k.
    for (size_t k = 0; k < 4; ++k) {
        const Words16 even_ab = lanes::alternate_quarters<false>(r[k], r[4 + k], all);
        const Words16 odd_ab = lanes::alternate_quarters<true>(r[k], r[4 + k], all);
        const Words16 even_cd = lanes::alternate_quarters<false>(r[8 + k], r[12 + k], all);
        const Words16 odd_cd = lanes::alternate_quarters<true>(r[8 + k], r[12 + k], all);
        lanes::store_words(lanes::alternate_quarters<false>(even_ab, even_cd, all),
                           out + kBlockBytes * k);
        lanes::store_words(lanes::alternate_quarters<false>(odd_ab, odd_cd, all),
                           out + kBlockBytes * (4 + k));
        lanes::store_words(lanes::alternate_quarters<true>(even_ab, even_cd, all),
                           out + kBlockBytes * (8 + k));
        lanes::store_words(lanes::alternate_quarters<true>(odd_ab, odd_cd, all),
                           out + kBlockBytes * (12 + k));
    }
}

[[gnu::target("avx512f")]] void keystream_avx512(const Input& input, uint64_t counter,
                                                 std::span<uint8_t> out) {
    // Two groups of sixteen blocks at a time: 32 words do not leave room in the 32 registers,
    // but on a core whose vector additions, XORs and rotations take two cycles (Zen 5) one
    // group leaves it waiting half the time, and the second group ran 1.4 times as fast there.
    lanes::keystream<Words16, store_blocks, 2>(input, counter, out);
}

}  // namespace

const Kernel& avx512_kernel() {
    static constexpr Kernel entry{"avx512", CpuFeatures{.avx512f = true}, 16, &keystream_avx512};
    return entry;
}

}  // namespace tamzo::chacha20
