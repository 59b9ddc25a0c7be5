#include "core/keccak_avx512.hpp"

// The one-state kernel as clang builds it. Clang forms theta's effects itself whichever form the
// source has, and schedules and allocates the 32 registers its own way: on some cores that runs
// faster than either form built by GCC, on others slower. Only the kernel compiler builds this
// file; built by GCC it would be avx512-d again.
namespace tamzo::keccak {

const KernelEntry& avx512_d_clang_kernel() {
    static constexpr KernelEntry entry = avx512_entry<1, lanes::Theta::Explicit>("avx512-d-clang");
    return entry;
}

}  // namespace tamzo::keccak
