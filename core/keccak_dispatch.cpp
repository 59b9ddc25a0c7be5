#include "core/keccak_kernels.hpp"

namespace tamzo::keccak {

FixedLanes fixed_lanes(const U256& coin, const U256& wallet) {
    return FixedLanes{{coin.limbs[2], coin.limbs[3], wallet.limbs[0], wallet.limbs[1],
                       wallet.limbs[2], wallet.limbs[3]}};
}

CpuFeatures detect_cpu_features() {
#if !defined(__x86_64__)
    // The wide kernels are built for x86-64 alone; elsewhere the portable kernel serves.
    return CpuFeatures{};
#else
    __builtin_cpu_init();
    // These also require the operating system to save the wider registers (XGETBV).
    return CpuFeatures{.avx2 = __builtin_cpu_supports("avx2") != 0,
                       .avx512f = __builtin_cpu_supports("avx512f") != 0};
#endif
}

Kernel choose_kernel(CpuFeatures features) {
    if (features.avx512f)
        return Kernel::Avx512;
    if (features.avx2)
        return Kernel::Avx2;
    return Kernel::Scalar;
}

const KernelEntry& kernel_entry(Kernel kind) {
    switch (kind) {
#if defined(__x86_64__)
        case Kernel::Avx512:
            return avx512_kernel();
        case Kernel::Avx2:
            return avx2_kernel();
#else
        case Kernel::Avx512:
        case Kernel::Avx2:
#endif
        case Kernel::Scalar:
            break;
    }
    return scalar_kernel();
}

const KernelEntry& best_kernel() {
    static const KernelEntry& entry = kernel_entry(choose_kernel(detect_cpu_features()));
    return entry;
}

}  // namespace tamzo::keccak
