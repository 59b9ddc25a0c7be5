#pragma once

// Keccak-f[1600] on W independent states at once, written once for any lane type V that has
// the bitwise operators and shifts: uint64_t for the portable kernel, GCC vector types for the
// SIMD ones, Interleaved groups of those for several states in lockstep. Everything here is always
// inlined, so it is compiled with the instruction set of the kernel function that uses it (target
// attribute) and never shared between kernels. Only the kernel source files include this header,
// and the forms of the SHA3 sponge's permutation (core/keccak_permute.hpp), which permute one
// state with the same rounds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/keccak_kernels.hpp"

#if defined(__GNUC__) && !defined(__clang__)
// Vector values cross only inlined calls, so the ABI note about passing them does not apply.
// GCC reports it at the end of the including file, so it stays off there.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define TAMZO_LANES_INLINE [[gnu::always_inline]] inline

namespace tamzo::keccak::lanes {

inline constexpr std::array<uint64_t, 24> kRoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation of lane x + 5y (rho).
inline constexpr std::array<unsigned, 25> kRho = {
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};

// Where lane x + 5y goes (pi): to y + 5((2x + 3y) mod 5).
inline constexpr size_t pi_target(size_t i) {
    const size_t x = i % 5, y = i / 5;
    return y + 5 * ((2 * x + 3 * y) % 5);
}

// SHA3 padding of a 64-byte message in a 136-byte block: 0x06 after the message, 0x80 at the end.
inline constexpr uint64_t kPadFirst = 0x06;
inline constexpr size_t kPadFirstLane = 8;
inline constexpr uint64_t kPadLast = uint64_t{1} << 63;
inline constexpr size_t kPadLastLane = 16;

// S independent states of lane type V that move in lockstep: every operator is applied to each
// state in turn, so the instructions of one state fill the latency waits of the others. A round
// is a dependent chain (parity, theta, rotation, chi); where each step takes more than a cycle,
// one state leaves the core idle between steps, and states that share no data fill that time.
template <class V, size_t S>
struct Interleaved {
    V part[S];
};

template <class T>
inline constexpr bool kIsInterleaved = false;
template <class V, size_t S>
inline constexpr bool kIsInterleaved<Interleaved<V, S>> = true;

// The operators of V, state by state. Plain folds rather than lambdas: everything here must be
// inlined into the kernel function, whose target attribute alone allows the wide instructions.
template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> xor_states(const Interleaved<V, S>& a,
                                                const Interleaved<V, S>& b,
                                                std::index_sequence<K...>) {
    return {{(a.part[K] ^ b.part[K])...}};
}

template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> xor_constant(const Interleaved<V, S>& a, uint64_t b,
                                                  std::index_sequence<K...>) {
    return {{(a.part[K] ^ b)...}};
}

template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> and_states(const Interleaved<V, S>& a,
                                                const Interleaved<V, S>& b,
                                                std::index_sequence<K...>) {
    return {{(a.part[K] & b.part[K])...}};
}

template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> or_states(const Interleaved<V, S>& a,
                                               const Interleaved<V, S>& b,
                                               std::index_sequence<K...>) {
    return {{(a.part[K] | b.part[K])...}};
}

template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> not_states(const Interleaved<V, S>& a,
                                                std::index_sequence<K...>) {
    return {{(~a.part[K])...}};
}

template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> shl_states(const Interleaved<V, S>& a, unsigned n,
                                                std::index_sequence<K...>) {
    return {{(a.part[K] << n)...}};
}

template <class V, size_t S, size_t... K>
TAMZO_LANES_INLINE Interleaved<V, S> shr_states(const Interleaved<V, S>& a, unsigned n,
                                                std::index_sequence<K...>) {
    return {{(a.part[K] >> n)...}};
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator^(const Interleaved<V, S>& a,
                                               const Interleaved<V, S>& b) {
    return xor_states(a, b, std::make_index_sequence<S>{});
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator^(const Interleaved<V, S>& a, uint64_t b) {
    return xor_constant(a, b, std::make_index_sequence<S>{});
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S>& operator^=(Interleaved<V, S>& a, uint64_t b) {
    return a = a ^ b;
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator&(const Interleaved<V, S>& a,
                                               const Interleaved<V, S>& b) {
    return and_states(a, b, std::make_index_sequence<S>{});
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator|(const Interleaved<V, S>& a,
                                               const Interleaved<V, S>& b) {
    return or_states(a, b, std::make_index_sequence<S>{});
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator~(const Interleaved<V, S>& a) {
    return not_states(a, std::make_index_sequence<S>{});
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator<<(const Interleaved<V, S>& a, unsigned n) {
    return shl_states(a, n, std::make_index_sequence<S>{});
}

template <class V, size_t S>
TAMZO_LANES_INLINE Interleaved<V, S> operator>>(const Interleaved<V, S>& a, unsigned n) {
    return shr_states(a, n, std::make_index_sequence<S>{});
}

// Candidates per value of lane type V.
template <class V>
inline constexpr size_t kWidth = sizeof(V) / sizeof(uint64_t);

template <unsigned N, class V>
TAMZO_LANES_INLINE V rotl(const V& x) {
    if constexpr (N == 0) {
        return x;
    } else {
        return (x << N) | (x >> (64 - N));
    }
}

template <class V>
TAMZO_LANES_INLINE V chi(const V& a, const V& b, const V& c) {
    return a ^ (~b & c);
}

// An empty statement that the compiler must assume changes `value`: it ends a chain of
// operations there. GCC fuses a^b^c into one vpternlogq but not a five-way XOR into two; cut
// after three, the rest fuses as well.
// Clang fuses on its own and refuses wide "+v" operands outside a target region.
template <class V>
TAMZO_LANES_INLINE void cut_chain([[maybe_unused]] V& value) {
    if constexpr (kIsInterleaved<V>) {
        for (auto& part : value.part)
            cut_chain(part);
    } else {
#if !defined(__clang__)
        if constexpr (sizeof(V) > sizeof(uint64_t))
            asm("" : "+v"(value));
#endif
    }
}

template <size_t X, class V>
TAMZO_LANES_INLINE V column_parity(const V (&a)[25]) {
    V partial = a[X] ^ a[X + 5] ^ a[X + 10];
    cut_chain(partial);
    return partial ^ a[X + 15] ^ a[X + 20];
}

template <class V, size_t... X>
TAMZO_LANES_INLINE void column_parities(const V (&a)[25], V (&c)[5], std::index_sequence<X...>) {
    ((c[X] = column_parity<X>(a)), ...);
}

template <size_t X, class V>
TAMZO_LANES_INLINE V theta_effect(const V (&c)[5]) {
    return c[(X + 4) % 5] ^ rotl<1>(c[(X + 1) % 5]);
}

// How theta reaches the lanes. Its effect on column x is d = c[x-1] ^ rotl1(c[x+1]).
//   Explicit: each column's d is formed, then its five lanes take it, with the lanes, the five
//     parities and one d live. The only sensible form without a three-way XOR instruction.
//   Fused: d is never formed; each lane takes both terms in one vpternlogq, five operations
//     fewer a round. GCC then keeps more values live at once and moves registers more, so
//     which form runs faster depends on the core and the compiler; AVX-512 has both.
enum class Theta { Explicit, Fused };

template <size_t X, class V>
TAMZO_LANES_INLINE void theta_fused_column(V (&a)[25], const V& left, const V& right_rotated) {
    a[X] = a[X] ^ left ^ right_rotated;
    a[X + 5] = a[X + 5] ^ left ^ right_rotated;
    a[X + 10] = a[X + 10] ^ left ^ right_rotated;
    a[X + 15] = a[X + 15] ^ left ^ right_rotated;
    a[X + 20] = a[X + 20] ^ left ^ right_rotated;
}

template <size_t X, class V>
TAMZO_LANES_INLINE void theta_explicit_column(V (&a)[25], const V& d) {
    a[X] = a[X] ^ d;
    a[X + 5] = a[X + 5] ^ d;
    a[X + 10] = a[X + 10] ^ d;
    a[X + 15] = a[X + 15] ^ d;
    a[X + 20] = a[X + 20] ^ d;
}

template <Theta F, class V, size_t... X>
TAMZO_LANES_INLINE void theta(V (&a)[25], std::index_sequence<X...>) {
    V c[5];
    column_parities(a, c, std::make_index_sequence<5>{});
    // One column at a time, so that only one rotated parity or one d is alive: state, parities
    // and temporaries then fit in the 32 vector registers of AVX-512 (GCC keeps to the order of
    // the source here: forming all five d first spills more).
    if constexpr (F == Theta::Fused) {
        (theta_fused_column<X>(a, c[(X + 4) % 5], rotl<1>(c[(X + 1) % 5])), ...);
    } else {
        (theta_explicit_column<X>(a, theta_effect<X>(c)), ...);
    }
}

template <class V, size_t... I>
TAMZO_LANES_INLINE void rho_pi(const V (&a)[25], V (&b)[25], std::index_sequence<I...>) {
    ((b[pi_target(I)] = rotl<kRho[I]>(a[I])), ...);
}

template <class V, size_t... I>
TAMZO_LANES_INLINE void chi_all(const V (&b)[25], V (&a)[25], std::index_sequence<I...>) {
    ((a[I] = chi(b[I], b[I / 5 * 5 + (I + 1) % 5], b[I / 5 * 5 + (I + 2) % 5])), ...);
}

template <Theta F, class V>
TAMZO_LANES_INLINE void round(V (&a)[25], uint64_t round_constant) {
    theta<F>(a, std::make_index_sequence<5>{});
    V b[25];
    rho_pi(a, b, std::make_index_sequence<25>{});
    chi_all(b, a, std::make_index_sequence<25>{});
    a[0] ^= round_constant;
}

// The first row of the last round's output, before iota, needs only the lanes that pi brings to
// row 0: lane 6x goes to position x.
template <class V, size_t... X>
TAMZO_LANES_INLINE void last_row_inputs(const V (&a)[25], V (&b)[5], std::index_sequence<X...>) {
    V c[5];
    column_parities(a, c, std::make_index_sequence<5>{});
    ((b[X] = rotl<kRho[6 * X]>(a[6 * X] ^ theta_effect<X>(c))), ...);
}

template <class V, size_t... J>
TAMZO_LANES_INLINE V broadcast_lanes(uint64_t value, std::index_sequence<J...>) {
    return V{((void)J, value)...};
}

template <class V>
TAMZO_LANES_INLINE V broadcast(uint64_t value) {
    if constexpr (kIsInterleaved<V>) {
        V all;
        for (auto& part : all.part)
            part = broadcast<std::remove_cvref_t<decltype(part)>>(value);
        return all;
    } else if constexpr (sizeof(V) == sizeof(uint64_t)) {
        return value;
    } else {
        return broadcast_lanes<V>(value, std::make_index_sequence<sizeof(V) / sizeof(uint64_t)>{});
    }
}

// What round 0 can do once per search. The block [coin, wallet] is fixed but for lanes 0 and 1
// (the coin's lower half, x and y), and theta is linear, so after theta each lane is a constant
// (computed here with x = y = 0) XOR at most three terms in x and y:
//   column 0: rotl1(y), column 1: x, column 2: y, column 3: nothing, column 4: rotl1(x),
// and lane 0 gets x, lane 1 gets y of its own. Column 3 is thus constant even after rho.
template <class V>
struct InitialState {
    V after_theta[25];  // the lanes after round 0's theta, for x = y = 0
    V fixed_b[5];       // rho of lane 3 + 5j, which pi puts at position pi_target(3 + 5j)

    TAMZO_LANES_INLINE explicit InitialState(const FixedLanes& fixed) {
        V block[25];
        for (auto& lane : block)
            lane = V{};
        for (size_t i = 0; i < fixed.lanes.size(); ++i)
            block[2 + i] = broadcast<V>(fixed.lanes[i]);
        block[kPadFirstLane] = broadcast<V>(kPadFirst);
        block[kPadLastLane] = broadcast<V>(kPadLast);
        for (size_t i = 0; i < 25; ++i)
            after_theta[i] = block[i];
        // Once per search: the form does not matter here.
        theta<Theta::Explicit>(after_theta, std::make_index_sequence<5>{});
        fill_fixed_b(std::make_index_sequence<5>{});
    }

  private:
    template <size_t... J>
    TAMZO_LANES_INLINE void fill_fixed_b(std::index_sequence<J...>) {
        ((fixed_b[J] = rotl<kRho[3 + 5 * J]>(after_theta[3 + 5 * J])), ...);
    }
};

template <size_t I, class V>
TAMZO_LANES_INLINE V first_round_rho(const InitialState<V>& initial, const V (&terms)[5],
                                     const V& x, const V& y) {
    if constexpr (I % 5 == 3) {
        return initial.fixed_b[I / 5];
    } else if constexpr (I == 0) {
        return initial.after_theta[0] ^ terms[0] ^ x;
    } else if constexpr (I == 1) {
        return rotl<kRho[1]>(initial.after_theta[1] ^ terms[1] ^ y);
    } else {
        return rotl<kRho[I]>(initial.after_theta[I] ^ terms[I % 5]);
    }
}

template <class V, size_t... I>
TAMZO_LANES_INLINE void first_round(const InitialState<V>& initial, const V& x, const V& y,
                                    V (&a)[25], std::index_sequence<I...>) {
    const V terms[5] = {rotl<1>(y), x, y, V{}, rotl<1>(x)};
    V b[25];
    ((b[pi_target(I)] = first_round_rho<I>(initial, terms, x, y)), ...);
    chi_all(b, a, std::make_index_sequence<25>{});
    a[0] ^= kRoundConstants[0];
}

// All rounds but the last, and the last round's theta: what both the top-lane test and the
// full digest start from.
template <Theta F, class V>
TAMZO_LANES_INLINE void last_row(const InitialState<V>& initial, const V& limb0, const V& limb1,
                                 V (&b)[5]) {
    V a[25];
    first_round(initial, limb0, limb1, a, std::make_index_sequence<25>{});
    // Two rounds per turn: pi moves every lane elsewhere in each round, and each turn ends with
    // register moves that bring the lanes back to where the loop expects them. Unrolling all
    // rounds measured nearly three times slower with AVX-512 (code size, it seems).
    for (size_t r = 1; r + 1 < kRoundConstants.size(); r += 2) {
        round<F>(a, kRoundConstants[r]);
        round<F>(a, kRoundConstants[r + 1]);
    }
    last_row_inputs(a, b, std::make_index_sequence<5>{});
}

// Lane 3 of the digest: its most significant 64 bits.
template <class V>
TAMZO_LANES_INLINE V top_lane(const V (&b)[5]) {
    return chi(b[3], b[4], b[0]);
}

template <class V>
TAMZO_LANES_INLINE void digest_lanes(const V (&b)[5], V (&out)[4]) {
    out[0] = chi(b[0], b[1], b[2]) ^ kRoundConstants.back();
    out[1] = chi(b[1], b[2], b[3]);
    out[2] = chi(b[2], b[3], b[4]);
    out[3] = chi(b[3], b[4], b[0]);
}

template <class V>
TAMZO_LANES_INLINE uint64_t lane_at(const V& v, size_t j) {
    if constexpr (kIsInterleaved<V>) {
        constexpr size_t width = kWidth<std::remove_cvref_t<decltype(v.part[0])>>;
        return lane_at(v.part[j / width], j % width);
    } else if constexpr (sizeof(V) == sizeof(uint64_t)) {
        return v;
    } else {
        return v[j];
    }
}

template <class V>
TAMZO_LANES_INLINE V load(const uint64_t* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof(V));
    return v;
}

template <class V>
TAMZO_LANES_INLINE bool any_zero(const V& v) {
    constexpr size_t width = kWidth<V>;
    if constexpr (kIsInterleaved<V>) {
        bool seen = false;
        for (const auto& part : v.part)
            seen |= any_zero(part);
        return seen;
    } else if constexpr (width == 1) {
        return v == 0;
    } else {
        const V zero = (v == 0);
        uint64_t seen = 0;
        for (size_t j = 0; j < width; ++j)
            seen |= zero[j];
        return seen != 0;
    }
}

template <class V>
TAMZO_LANES_INLINE U256 hash_of_lane(const V (&digest)[4], size_t j) {
    return U256{{lane_at(digest[0], j), lane_at(digest[1], j), lane_at(digest[2], j),
                 lane_at(digest[3], j)}};
}

// The lower halves of candidates first .. first + width - 1. Candidate i of the words sits in
// block i / 8 at position i % 8, its limb 1 eight words after its limb 0; a vector never crosses a
// block, and the states of an Interleaved value take consecutive vectors.
template <class V>
TAMZO_LANES_INLINE void load_candidates(const uint64_t* words, size_t first, V& limb0, V& limb1) {
    if constexpr (kIsInterleaved<V>) {
        constexpr size_t width = kWidth<std::remove_cvref_t<decltype(limb0.part[0])>>;
        for (size_t k = 0; k < std::size(limb0.part); ++k)
            load_candidates(words, first + k * width, limb0.part[k], limb1.part[k]);
    } else {
        const uint64_t* block = words + first / kBlockCandidates * kBlockWords;
        const size_t offset = first % kBlockCandidates;
        limb0 = load<V>(block + offset);
        limb1 = load<V>(block + kBlockCandidates + offset);
    }
}

template <Theta F, class V>
TAMZO_LANES_INLINE void group_last_row(const InitialState<V>& initial, const uint64_t* words,
                                       size_t first, V (&b)[5]) {
    V limb0, limb1;
    load_candidates(words, first, limb0, limb1);
    last_row<F>(initial, limb0, limb1, b);
}

template <class V, Theta F>
TAMZO_LANES_INLINE std::array<U256, kBlockCandidates> hash_block(
    const FixedLanes& fixed, std::span<const uint64_t, kBlockWords> words) {
    constexpr size_t width = kWidth<V>;
    const InitialState<V> initial(fixed);
    std::array<U256, kBlockCandidates> hashes{};
    for (size_t offset = 0; offset < kBlockCandidates; offset += width) {
        V b[5];
        group_last_row<F>(initial, words.data(), offset, b);
        V digest[4];
        digest_lanes(b, digest);
        for (size_t j = 0; j < width; ++j)
            hashes[offset + j] = hash_of_lane(digest, j);
    }
    return hashes;
}

// Candidates first, first + W, ... in groups of W = kWidth<V> while a whole group has words and
// starts before `count`; a hit beyond `count` is not one. `first` ends after the last group tried.
// Every candidate gets only the top-lane test; the full digest is computed for a group only when
// one of its top lanes passes, which for a useful min_order is rare.
template <class V, Theta F>
TAMZO_LANES_INLINE std::optional<KernelHit> search_groups(const FixedLanes& fixed,
                                                          std::span<const uint64_t> words,
                                                          size_t count, uint64_t min_order,
                                                          size_t& first) {
    constexpr size_t width = kWidth<V>;
    const size_t available = words.size() / kBlockWords * kBlockCandidates;
    if (first >= count || first + width > available)
        return std::nullopt;
    const V mask = broadcast<V>(top_lane_mask(min_order));
    const InitialState<V> initial(fixed);
    for (; first < count && first + width <= available; first += width) {
        V b[5];
        group_last_row<F>(initial, words.data(), first, b);
        if (__builtin_expect(!any_zero(top_lane(b) & mask), 1))
            continue;
        V digest[4];
        digest_lanes(b, digest);
        for (size_t j = 0; j < width && first + j < count; ++j) {
            U256 hash = hash_of_lane(digest, j);
            if (leading_zeros(hash) >= min_order)
                return KernelHit{first + j, hash};
        }
    }
    return std::nullopt;
}

// S interleaved states of V while whole groups remain, then single vectors for the rest.
template <class V, size_t S, Theta F>
TAMZO_LANES_INLINE std::optional<KernelHit> search(const FixedLanes& fixed,
                                                   std::span<const uint64_t> words, size_t count,
                                                   uint64_t min_order) {
    size_t first = 0;
    if constexpr (S > 1) {
        if (auto hit = search_groups<Interleaved<V, S>, F>(fixed, words, count, min_order, first))
            return hit;
    }
    return search_groups<V, F>(fixed, words, count, min_order, first);
}

}  // namespace tamzo::keccak::lanes

#undef TAMZO_LANES_INLINE
