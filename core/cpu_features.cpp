#include "core/cpu_features.hpp"

namespace tamzo {

CpuFeatures detect_cpu_features() {
#if !defined(__x86_64__)
    // The wide kernels are built for x86-64 alone; elsewhere the portable kernels serve.
    return CpuFeatures{};
#else
    __builtin_cpu_init();
    // These also require the operating system to save the wider registers (XGETBV).
    return CpuFeatures{.avx2 = __builtin_cpu_supports("avx2") != 0,
                       .avx512f = __builtin_cpu_supports("avx512f") != 0,
                       .avx512vl = __builtin_cpu_supports("avx512vl") != 0};
#endif
}

}  // namespace tamzo
