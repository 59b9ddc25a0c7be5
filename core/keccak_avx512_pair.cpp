#include "core/keccak_avx512.hpp"

// Two interleaved states of eight candidates each: sixteen candidates per turn of the loop. One
// state's round is a chain of dependent steps; where vpternlogq takes more than a cycle, one state
// leaves the core waiting and the second fills those waits. Fifty lanes do not fit in 32
// registers, so part of each state lives on the stack; where latency is short that costs more
// than it gains. Theta is explicit, the form with fewer live values: clang builds both forms
// alike, GCC (in builds without the kernel compiler) runs this one a little faster.
namespace tamzo::keccak {

const KernelEntry& avx512_pair_kernel() {
    static constexpr KernelEntry entry = avx512_entry<2, lanes::Theta::Explicit>("avx512x2");
    return entry;
}

}  // namespace tamzo::keccak
