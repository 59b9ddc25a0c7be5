#include <utility>

#include "core/keccak_lanes.hpp"
#include "core/keccak_permute.hpp"

// One state in AVX-512 registers, one lane per 128-bit register (the upper half is ignored): the
// round code then becomes the search kernels' instructions on one candidate, each lane of theta
// and of chi one vpternlogq and every rotation one vprolq. With GCC 12 a round is about 155
// instructions (60 vpternlogq, 29 rotations, the rest moves and a few spills) where the portable
// form takes about 350, over half of them moves: x86's scalar logic overwrites an operand, and 25
// lanes do not fit in 16 registers, while 32 vector registers hold nearly all that is live.
// 256-bit registers ran 9 % slower on Zen 5 for the same instructions, and clang 16's build of
// this file 20 % slower than GCC's, so the kernel compiler does not build it. Only this function
// is compiled for AVX-512, so the rest of the program still runs on any x86-64.
namespace tamzo::keccak {

namespace {

using Lane = uint64_t __attribute__((vector_size(16)));

// Four rounds per turn of the loop (about 5 KB of code). All 24 unrolled (20 KB) saves the
// register moves that end each turn and ran 5 to 10 % faster in small test programs, but 3.5
// times slower in a benchmark program, its time falling on the first bytes of each cache line of
// its code; two to twelve rounds a turn run within 4 % of each other.
inline constexpr size_t kRoundsPerTurn = 4;

template <size_t... R>
[[gnu::always_inline]] inline void turn(Lane (&a)[25], size_t first, std::index_sequence<R...>) {
    (lanes::round<lanes::Theta::Fused>(a, lanes::kRoundConstants[first + R]), ...);
}

template <size_t... I>
[[gnu::always_inline]] inline void load_lanes(const uint64_t (&state)[25], Lane (&a)[25],
                                              std::index_sequence<I...>) {
    ((a[I] = Lane{state[I], 0}), ...);
}

// One 64-bit store per lane: GCC would otherwise gather the lanes into 512-bit stores, and the
// sponge's 8-byte loads of the lanes right after them ran slower (a 40-value hash took 1 to 5 %
// longer).
template <size_t I>
[[gnu::always_inline]] inline void store_lane(const Lane (&a)[25], uint64_t (&state)[25]) {
    uint64_t lane = a[I][0];
    asm("" : "+r"(lane));
    state[I] = lane;
}

template <size_t... I>
[[gnu::always_inline]] inline void store_lanes(const Lane (&a)[25], uint64_t (&state)[25],
                                               std::index_sequence<I...>) {
    (store_lane<I>(a, state), ...);
}

[[gnu::target("avx512f,avx512vl")]] void permute_avx512vl(uint64_t (&state)[25]) {
    Lane a[25];
    load_lanes(state, a, std::make_index_sequence<25>{});
    for (size_t r = 0; r < lanes::kRoundConstants.size(); r += kRoundsPerTurn)
        turn(a, r, std::make_index_sequence<kRoundsPerTurn>{});
    store_lanes(a, state, std::make_index_sequence<25>{});
}

}  // namespace

const PermuteForm& avx512vl_permute_form() {
    static constexpr PermuteForm form{"avx512vl", CpuFeatures{.avx512f = true, .avx512vl = true},
                                      &permute_avx512vl};
    return form;
}

}  // namespace tamzo::keccak
