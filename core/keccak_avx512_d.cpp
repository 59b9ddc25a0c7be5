#include "core/keccak_avx512.hpp"

// One state, theta's five effects formed explicitly: five instructions more a round than the
// fused form, but only the state and the five effects live, so nothing spills where the fused
// form does.
namespace tamzo::keccak {

const KernelEntry& avx512_d_kernel() {
    static constexpr KernelEntry entry = avx512_entry<1, lanes::Theta::Explicit>("avx512-d");
    return entry;
}

}  // namespace tamzo::keccak
