#include "core/keccak_kernels.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace tamzo::keccak {

FixedLanes fixed_lanes(const U256& coin, const U256& wallet) {
    return FixedLanes{{coin.limbs[2], coin.limbs[3], wallet.limbs[0], wallet.limbs[1],
                       wallet.limbs[2], wallet.limbs[3]}};
}

bool can_run(const KernelEntry& kernel, CpuFeatures features) {
    return covers(features, kernel.needs);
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

const KernelEntry& fastest_kernel(std::span<const KernelEntry* const> kernels, ThreadClock clock) {
    if (kernels.size() == 1)
        return *kernels.front();
    // A pass is what the search does per draw of the keystream; a round is one pass of each
    // kernel, each round starting with the next one. Rounds follow each other until the budget
    // is spent, and the kernel that was fastest in the most rounds is picked. Thread CPU time
    // leaves out the time other processes run, but not a neighbour that slows the core down;
    // that load changes more slowly than a round lasts, so comparing within rounds cancels it.
    // A pass that the clock reports impossibly short (loaded hosts do) wins one round only. The
    // candidates' values do not matter to the time.
    constexpr size_t kBlocks = 64;
    constexpr uint64_t kUnreachableOrder = 257;
    std::vector<uint64_t> words(kBlocks * kBlockWords);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0x9E3779B97F4A7C15 * (i + 1);
    const FixedLanes fixed = fixed_lanes(U256{{1, 2, 3, 4}}, U256{{5, 6, 7, 8}});
    std::vector<size_t> wins(kernels.size());
    const double start = clock();
    double now = start;
    for (size_t round = 0; now - start < kTrialBudgetSeconds; ++round) {
        size_t winner = 0;
        double shortest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < kernels.size(); ++i) {
            const size_t k = (round + i) % kernels.size();
            const double before = now;
            static_cast<void>(
                kernels[k]->search(fixed, words, kBlocks * kBlockCandidates, kUnreachableOrder));
            now = clock();
            if (now - before < shortest) {
                shortest = now - before;
                winner = k;
            }
        }
        ++wins[winner];
    }
    return *kernels[static_cast<size_t>(std::max_element(wins.begin(), wins.end()) - wins.begin())];
}

const KernelEntry& choose_search_kernel(ThreadClock clock) {
    return fastest_kernel(candidate_kernels(detect_cpu_features()), clock);
}

}  // namespace tamzo::keccak
