/*
 * Turns key bytes into the words the kernels work on, and picks the kernel with the most blocks
 * per vector that a CPU can run. best_kernel() makes that choice on its first call and keeps it.
 */
#include "core/chacha20.hpp"

namespace tamzo::chacha20 {

Input input_from_key(std::span<const uint8_t, 32> key, uint64_t nonce) {
    Input input{.nonce = nonce};
    for (size_t i = 0; i < input.key.size(); ++i) {
        // Highest byte first, so bytes 01 02 03 04 become 0x04030201 on any host.
        for (size_t b = 4; b-- > 0;)
            input.key[i] = (input.key[i] << 8) | key[4 * i + b];
    }
    return input;
}

std::span<const Kernel* const> built_kernels() {
    static const std::array kernels = {
        &portable_kernel(),
#if defined(__x86_64__)
        &avx2_kernel(),
        &avx512_kernel(),
#endif
    };
    return kernels;
}

const Kernel& widest_kernel(CpuFeatures features) {
    const Kernel* widest = built_kernels().front();
    for (const Kernel* kernel : built_kernels()) {
        if (covers(features, kernel->needs) && kernel->blocks > widest->blocks)
            widest = kernel;
    }
    return *widest;
}

const Kernel& best_kernel() {
    static const Kernel& kernel = widest_kernel(detect_cpu_features());
    return kernel;
}

}  // namespace tamzo::chacha20
