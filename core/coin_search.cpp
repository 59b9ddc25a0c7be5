#include "core/coin_search.hpp"

#include <algorithm>
#include <array>

#include "core/keccak_kernels.hpp"
#include "core/random.hpp"

namespace tamzo {

namespace {

// Candidates per draw from the keystream: large enough that the generator's call overhead
// vanishes, small enough to stay in the first-level cache.
constexpr size_t kBufferBlocks = 64;
constexpr size_t kBufferCandidates = kBufferBlocks * keccak::kBlockCandidates;

size_t round_up_to_block(size_t n) {
    return (n + keccak::kBlockCandidates - 1) / keccak::kBlockCandidates * keccak::kBlockCandidates;
}

}  // namespace

struct CoinSearch::State {
    U256 wallet;
    uint64_t min_order;
    keccak::FixedLanes fixed;
    const keccak::KernelEntry* kernel;
    alignas(64) std::array<uint64_t, kBufferBlocks * keccak::kBlockWords> words{};
    // Candidates before this one have been tried (or skipped); always at a block start.
    size_t next = kBufferCandidates;

    State(const U256& wallet_value, uint64_t order, const keccak::KernelEntry& search_kernel)
        : wallet(wallet_value),
          min_order(order),
          // Coins of the search share the wallet's upper half.
          fixed(keccak::fixed_lanes(wallet_value, wallet_value)),
          kernel(&search_kernel) {}

    void refill() {
        random_bytes_bulk({reinterpret_cast<uint8_t*>(words.data()), sizeof(words)});
        next = 0;
    }
};

CoinSearch::CoinSearch(const U256& wallet, uint64_t min_order, const keccak::KernelEntry& kernel)
    : state_(std::make_unique<State>(wallet, min_order, kernel)) {}
CoinSearch::~CoinSearch() = default;
CoinSearch::CoinSearch(CoinSearch&&) noexcept = default;
CoinSearch& CoinSearch::operator=(CoinSearch&&) noexcept = default;

std::optional<FoundCoin> CoinSearch::run(uint64_t budget) {
    State& s = *state_;
    while (budget > 0) {
        if (s.next == kBufferCandidates)
            s.refill();
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(kBufferCandidates - s.next, budget));
        const auto words = std::span<const uint64_t>(s.words).subspan(
            s.next / keccak::kBlockCandidates * keccak::kBlockWords);
        const auto hit = s.kernel->search(s.fixed, words, count, s.min_order);
        if (hit) {
            const keccak::CandidateLow low = keccak::candidate_low(words, hit->index);
            // The rest of the hit's block is dropped rather than tried twice.
            s.next = round_up_to_block(s.next + hit->index + 1);
            const U256 coin{{low.limb0, low.limb1, s.wallet.limbs[2], s.wallet.limbs[3]}};
            return FoundCoin{coin, leading_zeros(hit->hash)};
        }
        s.next = round_up_to_block(s.next + count);
        budget -= count;
    }
    return std::nullopt;
}

}  // namespace tamzo
