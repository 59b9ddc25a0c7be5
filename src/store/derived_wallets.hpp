#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/failure.hpp"
#include "core/seed.hpp"
#include "core/u256.hpp"

// Wallets of a seed's sequence derived apart from the account record, for `wallet more`: held as
// numbers (64 bytes a wallet, against some 300 as the record's texts) and derived with no lock
// held, then saved with the record as it stands under the lock.
namespace tamzo {

// The failure of a count of wallets that memory cannot take.
[[nodiscard]] Failure no_room_for_wallets(uint64_t count);

// Wallets first() .. end() - 1 of a seed's sequence; the keys are wiped when they go.
class DerivedWallets {
  public:
    // Room for `count` wallets is taken at once, so that a count beyond memory fails here,
    // before any work, with one clear failure.
    [[nodiscard]] static Result<DerivedWallets> reserve(const U256& seed, uint64_t first,
                                                        uint64_t count);

    DerivedWallets(DerivedWallets&&) noexcept = default;
    DerivedWallets& operator=(DerivedWallets&&) = delete;
    DerivedWallets(const DerivedWallets&) = delete;
    DerivedWallets& operator=(const DerivedWallets&) = delete;
    ~DerivedWallets();

    [[nodiscard]] const U256& seed() const { return seed_; }
    [[nodiscard]] uint64_t first() const { return first_; }
    [[nodiscard]] uint64_t end() const { return first_ + wallets_.size(); }
    // Whether wallets from .. from + count - 1 of `seed` are all held.
    [[nodiscard]] bool holds(const U256& seed, uint64_t from, uint64_t count) const;
    [[nodiscard]] std::span<const WalletKeys> wallets(uint64_t from, uint64_t count) const;

    // Derives wallets up to `end` - 1; at most the reserved count may be held at once.
    void derive_until(uint64_t end);
    // Makes wallet `first` of `seed` the first one held, for a record that holds `first` wallets
    // now: those of the same seed that are still to come are kept, the rest forgotten.
    void start_at(const U256& seed, uint64_t first);

  private:
    DerivedWallets(const U256& seed, uint64_t first);
    void forget(size_t count);

    U256 seed_;
    uint64_t first_;
    WalletSequence sequence_;  // at wallet end()
    std::vector<WalletKeys> wallets_;
};

}  // namespace tamzo
