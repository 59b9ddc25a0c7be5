#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/keccak_kernels.hpp"
#include "core/u256.hpp"

// The mining search: random candidates in a wallet's coin range (upper 128 bits of the wallet,
// lower 128 random bits from the calling thread's generator) until one reaches a minimum order.
// No lock, no I/O and no allocation per candidate.
namespace tamzo {

struct FoundCoin {
    U256 coin;
    uint64_t order;
};

class CoinSearch {
  public:
    // `kernel` is one this CPU can run (keccak::choose_search_kernel picks the fastest).
    CoinSearch(const U256& wallet, uint64_t min_order, const keccak::KernelEntry& kernel);
    ~CoinSearch();
    CoinSearch(CoinSearch&&) noexcept;
    CoinSearch& operator=(CoinSearch&&) noexcept;

    // Tries up to `budget` candidates; the first coin whose order for the wallet is at least
    // min_order, or nothing when the budget ran out.
    [[nodiscard]] std::optional<FoundCoin> run(uint64_t budget);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamzo
