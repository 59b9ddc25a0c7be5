#include "core/keccak_lanes.hpp"
#include "core/keccak_permute.hpp"

// The portable form: plain 64-bit lanes in place, for any target.
namespace tamzo::keccak {

namespace {

void permute_portable(uint64_t (&state)[25]) {
    // Two rounds per turn, as in the search kernels: pi moves every lane elsewhere in each round.
    // All 24 rounds unrolled measured 1.7 times slower with GCC 12 (it spills far more lanes).
    for (size_t r = 0; r < lanes::kRoundConstants.size(); r += 2) {
        lanes::round<lanes::Theta::Explicit>(state, lanes::kRoundConstants[r]);
        lanes::round<lanes::Theta::Explicit>(state, lanes::kRoundConstants[r + 1]);
    }
}

}  // namespace

const PermuteForm& portable_permute_form() {
    static constexpr PermuteForm form{"portable", CpuFeatures{}, &permute_portable};
    return form;
}

}  // namespace tamzo::keccak
