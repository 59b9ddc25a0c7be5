#pragma once

#include "core/keccak_kernels.hpp"

namespace tamzo::test {

// The search kernel a mining run on this machine would choose. The choice times a trial of every
// candidate kernel, so a process makes it once, on first use, and every test and benchmark of it
// searches with that one kernel.
[[nodiscard]] const keccak::KernelEntry& search_kernel();

}  // namespace tamzo::test
