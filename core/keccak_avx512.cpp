#include "core/keccak_avx512.hpp"

// One state, theta fused into the lanes: the fewest instructions a round, at the cost of ten
// live theta values beside the state, which fit in 32 registers on some cores and compilers and
// spill on others.
namespace tamzo::keccak {

const KernelEntry& avx512_kernel() {
    static constexpr KernelEntry entry = avx512_entry<1, lanes::Theta::Fused>("avx512");
    return entry;
}

}  // namespace tamzo::keccak
