#pragma once

// ChaCha20 on W blocks at once, written once for a word type V that holds word i of W blocks
// (one block per lane): uint32_t for the portable kernel, GCC vector types for the SIMD ones.
// Only vector operators and constant shuffles appear here, no intrinsics, so everything is
// always inlined and compiled with the instruction set of the kernel function that uses it
// (target attribute). Only the ChaCha20 kernel sources include this header.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "core/chacha20.hpp"
#include "core/wipe.hpp"

#if defined(__GNUC__) && !defined(__clang__)
// Vector values cross only inlined calls, so the ABI note about passing them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define TAMZO_CHACHA_INLINE [[gnu::always_inline]] inline

namespace tamzo::chacha20::lanes {

// "expand 32-byte k" as little-endian words.
inline constexpr std::array<uint32_t, 4> kConstants = {0x61707865, 0x3320646e, 0x79622d32,
                                                       0x6b206574};
inline constexpr int kDoubleRounds = 10;

template <class V>
inline constexpr size_t kWidth = sizeof(V) / sizeof(uint32_t);

// One word in every lane. (GCC 12 builds `return V{} + word;` and `return V{word, word, ...};`
// lane by lane, a masked broadcast each, in a function without the target's instruction set;
// an addition to a zero vector becomes one vpbroadcastd.)
template <class V>
TAMZO_CHACHA_INLINE V broadcast(uint32_t word) {
    V v{};
    v += word;
    return v;
}

template <class V, size_t... J>
TAMZO_CHACHA_INLINE V lane_numbers(std::index_sequence<J...>) {
    return V{static_cast<uint32_t>(J)...};
}

// Rotations by whole bytes are one byte shuffle (vpshufb) in 256-bit vectors, where AVX2 has no
// rotate instruction: one instruction instead of two shifts and an OR. AVX-512F rotates with
// vprold, and has no byte shuffle of 512-bit vectors (that is AVX-512BW).
template <unsigned N, class V, size_t... I>
TAMZO_CHACHA_INLINE V rotate_bytes(const V& x, std::index_sequence<I...>) {
    using Bytes = uint8_t __attribute__((vector_size(32)));
    const auto bytes = (Bytes)x;
    // Byte k of a word takes byte (k - N/8) mod 4 of the same word.
    return (V)__builtin_shufflevector(bytes, bytes, (I / 4 * 4 + (I % 4 + 4 - N / 8) % 4)...);
}

template <unsigned N, class V>
TAMZO_CHACHA_INLINE V rotl(const V& x) {
    if constexpr (sizeof(V) == 32 && N % 8 == 0) {
        return rotate_bytes<N>(x, std::make_index_sequence<sizeof(V)>{});
    } else {
        return (x << N) | (x >> (32 - N));
    }
}

template <class V>
TAMZO_CHACHA_INLINE void quarter_round(V& a, V& b, V& c, V& d) {
    a += b;
    d = rotl<16>(d ^ a);
    c += d;
    b = rotl<12>(b ^ c);
    a += b;
    d = rotl<8>(d ^ a);
    c += d;
    b = rotl<7>(b ^ c);
}

template <class V>
TAMZO_CHACHA_INLINE void double_round(V (&x)[16]) {
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
}

// The input words of every block but the counter's (words 12 and 13, left zero).
template <class V>
TAMZO_CHACHA_INLINE void start_words(const Input& input, V (&start)[16]) {
    for (size_t i = 0; i < kConstants.size(); ++i)
        start[i] = broadcast<V>(kConstants[i]);
    for (size_t i = 0; i < input.key.size(); ++i)
        start[4 + i] = broadcast<V>(input.key[i]);
    start[12] = start[13] = V{};
    start[14] = broadcast<V>(static_cast<uint32_t>(input.nonce));
    start[15] = broadcast<V>(static_cast<uint32_t>(input.nonce >> 32));
}

// The upper counter word of blocks whose lower words are `low`, from block `first` on. The
// counter is 64 bits wide: a lane whose lower word wrapped carries into its upper word.
template <class V>
TAMZO_CHACHA_INLINE V counter_high(uint64_t first, const V& low) {
    V high = broadcast<V>(static_cast<uint32_t>(first >> 32));
    const V base = broadcast<V>(static_cast<uint32_t>(first));
    // A vector comparison is -1 where true, a scalar one 1.
    if constexpr (kWidth<V> == 1) {
        high += low < base;
    } else {
        high -= low < base;
    }
    return high;
}

// The counter words of blocks first .. first + W - 1, one block per lane.
template <class V>
TAMZO_CHACHA_INLINE void add_counter(uint64_t first, V& word12, V& word13) {
    const V low = broadcast<V>(static_cast<uint32_t>(first)) +
                  lane_numbers<V>(std::make_index_sequence<kWidth<V>>{});
    word12 += low;
    word13 += counter_high(first, low);
}

template <class V>
TAMZO_CHACHA_INLINE void start_group(const V (&start)[16], uint64_t first, V (&x)[16]) {
    for (size_t i = 0; i < 16; ++i)
        x[i] = start[i];
    add_counter(first, x[12], x[13]);
}

template <class V>
TAMZO_CHACHA_INLINE void finish_group(const V (&start)[16], uint64_t first, V (&x)[16]) {
    for (size_t i = 0; i < 16; ++i)
        x[i] += start[i];
    // Made again rather than kept through the rounds: registers are scarce.
    add_counter(first, x[12], x[13]);
}

// S groups of W blocks from block `counter` on, group g in x[g], block j of it in lane j. The
// groups share no data, so where each step of a round waits on the one before (two cycles on
// some cores), a second group fills the waits. The groups are unrolled by their index, not
// looped over: a group picked at run time would have to live in memory.
template <class V, size_t S, size_t... G>
TAMZO_CHACHA_INLINE void blocks(const V (&start)[16], uint64_t counter, V (&x)[S][16],
                                std::index_sequence<G...>) {
    (start_group(start, counter + G * kWidth<V>, x[G]), ...);
    for (int r = 0; r < kDoubleRounds; ++r)
        (double_round(x[G]), ...);
    (finish_group(start, counter + G * kWidth<V>, x[G]), ...);
}

// The keystream of S groups at a time while out holds that much: store writes the W blocks of
// a group whole, as little-endian words, to 64 * W bytes.
template <size_t S, class V, void (*store)(const V (&x)[16], uint8_t* out)>
TAMZO_CHACHA_INLINE void whole_groups(const V (&start)[16], uint64_t& counter,
                                      std::span<uint8_t>& out) {
    constexpr size_t group_bytes = kWidth<V> * kBlockBytes;
    for (; out.size() >= S * group_bytes;
         out = out.subspan(S * group_bytes), counter += S * kWidth<V>) {
        V x[S][16];
        blocks(start, counter, x, std::make_index_sequence<S>{});
        for (size_t g = 0; g < S; ++g)
            store(x[g], out.data() + g * group_bytes);
    }
}

// Writes out.size() bytes of keystream from block `counter` on, S groups at a time, then one,
// then the rest through a wiped buffer.
template <class V, void (*store)(const V (&x)[16], uint8_t* out), size_t S = 1>
TAMZO_CHACHA_INLINE void keystream(const Input& input, uint64_t counter, std::span<uint8_t> out) {
    constexpr size_t group_bytes = kWidth<V> * kBlockBytes;
    V start[16];
    start_words(input, start);
    if constexpr (S > 1)
        whole_groups<S, V, store>(start, counter, out);
    whole_groups<1, V, store>(start, counter, out);
    if (!out.empty()) {
        // Whole blocks only are computed: the rest of the last one is never handed out.
        alignas(64) uint8_t last[group_bytes];
        V x[1][16];
        blocks(start, counter, x, std::make_index_sequence<1>{});
        store(x[0], last);
        std::memcpy(out.data(), last, out.size());
        wipe(last, sizeof last);
        wipe(x, sizeof x);
    }
    // The key in every lane.
    wipe(start, sizeof start);
}

// Within each 128-bit lane (four words): the words 0, 1 (low) or 2, 3 (high) of a and b,
// interleaved (punpckldq/punpckhdq).
template <bool High, class V, size_t... I>
TAMZO_CHACHA_INLINE V interleave_words(const V& a, const V& b, std::index_sequence<I...>) {
    constexpr size_t width = kWidth<V>;
    // Output word I: from a when I is even, else from b; word (I % 4) / 2 of the pair.
    return __builtin_shufflevector(a, b,
                                   (I / 4 * 4 + (High ? 2 : 0) + (I % 4) / 2 + (I % 2) * width)...);
}

// Within each 128-bit lane: the word pair 0-1 (low) or 2-3 (high) of a, then that of b
// (punpcklqdq/punpckhqdq).
template <bool High, class V, size_t... I>
TAMZO_CHACHA_INLINE V interleave_pairs(const V& a, const V& b, std::index_sequence<I...>) {
    constexpr size_t width = kWidth<V>;
    return __builtin_shufflevector(a, b,
                                   (I / 4 * 4 + (High ? 2 : 0) + I % 2 + (I % 4) / 2 * width)...);
}

// Rows r[0..3] of words, lanes j: afterwards r[k]'s 128-bit lane L holds words 0..3 of lane
// 4L + k (the 4x4 transposition inside every 128-bit lane).
template <class V>
TAMZO_CHACHA_INLINE void transpose_within_128(V& r0, V& r1, V& r2, V& r3) {
    constexpr auto all = std::make_index_sequence<kWidth<V>>{};
    const V t0 = interleave_words<false>(r0, r1, all);
    const V t1 = interleave_words<true>(r0, r1, all);
    const V t2 = interleave_words<false>(r2, r3, all);
    const V t3 = interleave_words<true>(r2, r3, all);
    r0 = interleave_pairs<false>(t0, t2, all);
    r1 = interleave_pairs<true>(t0, t2, all);
    r2 = interleave_pairs<false>(t1, t3, all);
    r3 = interleave_pairs<true>(t1, t3, all);
}

// Of 512-bit a and b, 128-bit lanes 0 and 2 (Odd: 1 and 3) of a, then the same of b
// (vshufi32x4).
template <bool Odd, class V, size_t... I>
TAMZO_CHACHA_INLINE V alternate_quarters(const V& a, const V& b, std::index_sequence<I...>) {
    static_assert(kWidth<V> == 16);
    return __builtin_shufflevector(a, b,
                                   (I / 8 * 16 + ((I / 4 % 2) * 2 + (Odd ? 1 : 0)) * 4 + I % 4)...);
}

// Of 256-bit a and b, 128-bit lane 0 (High: 1) of a, then that of b (vperm2i128).
template <bool High, class V, size_t... I>
TAMZO_CHACHA_INLINE V join_halves(const V& a, const V& b, std::index_sequence<I...>) {
    static_assert(kWidth<V> == 8);
    return __builtin_shufflevector(a, b, (I / 4 * 8 + (High ? 4 : 0) + I % 4)...);
}

template <class V>
TAMZO_CHACHA_INLINE void store_words(const V& v, uint8_t* out) {
    static_assert(std::endian::native == std::endian::little, "vector kernels are x86-64 only");
    std::memcpy(out, &v, sizeof(V));
}

}  // namespace tamzo::chacha20::lanes

#undef TAMZO_CHACHA_INLINE
