#include "core/keccak_kernels.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstddef>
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

bool can_run(const KernelEntry& kernel, CpuFeatures features) {
    return (!kernel.needs.avx2 || features.avx2) && (!kernel.needs.avx512f || features.avx512f);
}

std::span<const KernelEntry* const> built_kernels() {
    static const std::array kernels = {
        &scalar_kernel(),
#if defined(__x86_64__)
        &avx2_kernel(),
        &avx512_kernel(),
        &avx512_d_kernel(),
        &avx512_pair_kernel(),
#if defined(TAMZO_CLANG_KERNEL)
        // Only when the build put it through clang: built by GCC it would be avx512-d again.
        &avx512_d_clang_kernel(),
#endif
#endif
    };
    return kernels;
}

std::vector<const KernelEntry*> candidate_kernels(CpuFeatures features) {
    std::vector<const KernelEntry*> candidates;
    for (const KernelEntry* kernel : built_kernels()) {
        if (!can_run(*kernel, features))
            continue;
        if (!candidates.empty() && kernel->width > candidates.front()->width)
            candidates.clear();
        if (candidates.empty() || kernel->width == candidates.front()->width)
            candidates.push_back(kernel);
    }
    return candidates;
}

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

const KernelEntry& fastest_kernel(std::span<const KernelEntry* const> kernels) {
    if (kernels.size() == 1)
        return *kernels.front();
    // A pass is what the search does per draw of the keystream. The kernels take passes in turn,
    // each round starting with the next kernel, until the budget is spent, and each kernel is
    // judged by the first quartile of its pass times. Thread CPU time leaves out the time other
    // processes run, but not a neighbour that slows the core down, which makes passes slower:
    // the lower passes show the kernel, while the very fastest is no measure either, as a loaded
    // host at times reports passes far shorter than the core can run. The candidates' values do
    // not matter to the time.
    constexpr size_t kBlocks = 64;
    constexpr uint64_t kUnreachableOrder = 257;
    std::vector<uint64_t> words(kBlocks * kBlockWords);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0x9E3779B97F4A7C15 * (i + 1);
    const FixedLanes fixed = fixed_lanes(U256{{1, 2, 3, 4}}, U256{{5, 6, 7, 8}});
    std::vector<std::vector<double>> passes(kernels.size());
    const double start = thread_cpu_seconds();
    double now = start;
    for (size_t round = 0; now - start < kTrialBudgetSeconds; ++round) {
        for (size_t i = 0; i < kernels.size(); ++i) {
            const size_t k = (round + i) % kernels.size();
            const double before = now;
            static_cast<void>(
                kernels[k]->search(fixed, words, kBlocks * kBlockCandidates, kUnreachableOrder));
            now = thread_cpu_seconds();
            passes[k].push_back(now - before);
        }
    }
    std::vector<double> quartiles;
    for (auto& times : passes) {
        const auto quartile = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 4);
        std::nth_element(times.begin(), quartile, times.end());
        quartiles.push_back(*quartile);
    }
    return *kernels[static_cast<size_t>(std::min_element(quartiles.begin(), quartiles.end()) -
                                        quartiles.begin())];
}

const KernelEntry& best_kernel() {
    static const KernelEntry& entry = []() -> const KernelEntry& {
        const auto candidates = candidate_kernels(detect_cpu_features());
        return fastest_kernel(candidates);
    }();
    return entry;
}

}  // namespace tamzo::keccak
