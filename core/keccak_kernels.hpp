#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/cpu_features.hpp"
#include "core/u256.hpp"

// SHA3-256 of the 64-byte message [coin, wallet], several candidates at once. The message is a
// single Keccak block of eight little-endian lanes: lanes 0 and 1 are the coin's lower half (the
// random part of a mining candidate), lanes 2 to 7 the coin's upper half and the wallet, fixed
// for a whole search. The digest read little-endian is the protocol hash, so its lane i is limb i
// and the leading zero bits start in lane 3.
namespace tamzo::keccak {

// Candidates come in blocks of eight, 16 random words per block: candidate j of a block has the
// lower limbs (word j, word 8 + j), so that each half of a coin loads as one vector.
inline constexpr size_t kBlockCandidates = 8;
inline constexpr size_t kBlockWords = 16;

struct CandidateLow {
    uint64_t limb0;
    uint64_t limb1;
};

[[nodiscard]] inline CandidateLow candidate_low(std::span<const uint64_t> words, size_t index) {
    const size_t base = index / kBlockCandidates * kBlockWords + index % kBlockCandidates;
    return {words[base], words[base + kBlockCandidates]};
}

// Lanes 2 to 7 of the message: the coin's limbs 2 and 3, then the wallet's limbs 0 to 3.
struct FixedLanes {
    std::array<uint64_t, 6> lanes{};
};

// `coin` gives only its upper half; its lower half varies per candidate.
[[nodiscard]] FixedLanes fixed_lanes(const U256& coin, const U256& wallet);

struct KernelHit {
    size_t index;  // candidate index in the words
    U256 hash;     // hash_values([coin, wallet]) of that candidate
};

// The first of the candidates 0 .. count-1 whose hash has at least min_order leading zero bits.
// `words` holds ceil(count / 8) whole blocks.
using SearchFunction = std::optional<KernelHit> (*)(const FixedLanes& fixed,
                                                    std::span<const uint64_t> words, size_t count,
                                                    uint64_t min_order);
// The full hashes of the eight candidates of one block.
using HashBlockFunction = std::array<U256, kBlockCandidates> (*)(
    const FixedLanes& fixed, std::span<const uint64_t, kBlockWords> words);

struct KernelEntry {
    std::string_view name;
    CpuFeatures needs;  // what the CPU must offer for the kernel to run at all
    size_t width;       // candidates per vector
    SearchFunction search;
    HashBlockFunction hash_block;
};

// The kernels, one per source file. Each may be called only where the CPU has what its `needs`
// say; built_kernels() lists those of this build.
[[nodiscard]] const KernelEntry& scalar_kernel();
[[nodiscard]] const KernelEntry& avx2_kernel();
[[nodiscard]] const KernelEntry& avx512_kernel();
[[nodiscard]] const KernelEntry& avx512_d_kernel();
[[nodiscard]] const KernelEntry& avx512_pair_kernel();
[[nodiscard]] const KernelEntry& avx512_d_clang_kernel();

[[nodiscard]] bool can_run(const KernelEntry& kernel, CpuFeatures features);
// Every kernel of this build, whatever the CPU: the wide ones on x86-64 alone, and those built
// by the kernel compiler only when the build has one.
[[nodiscard]] std::span<const KernelEntry* const> built_kernels();
// The kernels the trial chooses among: those of the greatest width that the features allow. A
// narrower kernel does less per instruction on any core; among kernels of one width, which is
// fastest depends on the core and the compiler, not on the features.
[[nodiscard]] std::vector<const KernelEntry*> candidate_kernels(CpuFeatures features);
// The CPU time the calling thread has used, in seconds, finer than a millisecond: the system's
// (the platform seam's thread_cpu_seconds), which the core cannot ask itself.
using ThreadClock = double (*)();
// Of kernels that this CPU can run (at least one), the one that searched fastest in rounds of a
// pass each, timed by `clock`. The trial ends once it has spent kTrialBudgetSeconds of that
// time, however many kernels it times.
inline constexpr double kTrialBudgetSeconds = 0.003;
[[nodiscard]] const KernelEntry& fastest_kernel(std::span<const KernelEntry* const> kernels,
                                                ThreadClock clock);
// The kernel for this CPU: the trial among the candidates, run now on the calling thread. A
// mining run asks once, when it starts, and hands the kernel to each of its searches.
[[nodiscard]] const KernelEntry& choose_search_kernel(ThreadClock clock);

// Whether a digest whose top lane is `top` can reach min_order: the test every candidate gets.
[[nodiscard]] constexpr uint64_t top_lane_mask(uint64_t min_order) {
    if (min_order == 0)
        return 0;
    if (min_order >= 64)
        return ~uint64_t{0};
    return ~uint64_t{0} << (64 - min_order);
}

}  // namespace tamzo::keccak
