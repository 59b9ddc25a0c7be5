#include "core/keccak_avx512.hpp"

// One state, theta fused into the lanes: the fewest instructions a round. GCC then keeps more
// values live beside the state and moves registers about twice as often as for avx512-d; which
// of the two runs faster depends on the core.
namespace tamzo::keccak {

const KernelEntry& avx512_kernel() {
    static constexpr KernelEntry entry = avx512_entry<1, lanes::Theta::Fused>("avx512");
    return entry;
}

}  // namespace tamzo::keccak
