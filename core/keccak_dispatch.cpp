#include "core/keccak_kernels.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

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

std::span<const Kernel> kernel_variants(Kernel widest) {
    static constexpr std::array<Kernel, 2> avx512{Kernel::Avx512, Kernel::Avx512Pair};
    static constexpr std::array<Kernel, 1> avx2{Kernel::Avx2};
    static constexpr std::array<Kernel, 1> scalar{Kernel::Scalar};
    switch (widest) {
        case Kernel::Avx512:
        case Kernel::Avx512Pair:
            return avx512;
        case Kernel::Avx2:
            return avx2;
        case Kernel::Scalar:
            break;
    }
    return scalar;
}

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

Kernel fastest_kernel(std::span<const Kernel> kinds) {
    if (kinds.size() == 1)
        return kinds.front();
    // Thread CPU time and the best of several alternating trials keep the load of other
    // processes out of the comparison; the candidates' values do not matter to the time.
    constexpr size_t kBlocks = 64;
    constexpr int kTrials = 5;
    constexpr int kPassesPerTrial = 4;
    constexpr uint64_t kUnreachableOrder = 257;
    std::vector<uint64_t> words(kBlocks * kBlockWords);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0x9E3779B97F4A7C15 * (i + 1);
    const FixedLanes fixed = fixed_lanes(U256{{1, 2, 3, 4}}, U256{{5, 6, 7, 8}});
    std::vector<double> best(kinds.size(), std::numeric_limits<double>::infinity());
    for (int trial = 0; trial < kTrials; ++trial) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            const SearchFunction search = kernel_entry(kinds[k]).search;
            const double start = thread_cpu_seconds();
            for (int pass = 0; pass < kPassesPerTrial; ++pass) {
                static_cast<void>(
                    search(fixed, words, kBlocks * kBlockCandidates, kUnreachableOrder));
            }
            best[k] = std::min(best[k], thread_cpu_seconds() - start);
        }
    }
    return kinds[static_cast<size_t>(std::min_element(best.begin(), best.end()) - best.begin())];
}

const KernelEntry& kernel_entry(Kernel kind) {
    switch (kind) {
#if defined(__x86_64__)
        case Kernel::Avx512Pair:
            return avx512_pair_kernel();
        case Kernel::Avx512:
            return avx512_kernel();
        case Kernel::Avx2:
            return avx2_kernel();
#else
        case Kernel::Avx512Pair:
        case Kernel::Avx512:
        case Kernel::Avx2:
#endif
        case Kernel::Scalar:
            break;
    }
    return scalar_kernel();
}

const KernelEntry& best_kernel() {
    static const KernelEntry& entry =
        kernel_entry(fastest_kernel(kernel_variants(choose_kernel(detect_cpu_features()))));
    return entry;
}

}  // namespace tamzo::keccak
