/*
 * Holds a window of consecutive wallets of one seed, beginning at position first_, in room set
 * aside once. sequence_ stands just past the last wallet held, so whatever moves the window has to
 * keep the two in step. wallets() checks nothing itself: its range must be one for which holds()
 * is true.
 */
#include "src/store/derived_wallets.hpp"

#include <string>

#include "core/schema.hpp"
#include "core/wipe.hpp"

namespace tamzo {

DerivedWallets::DerivedWallets(const U256& seed, uint64_t first)
    : seed_(seed), first_(first), sequence_(seed) {}

Failure no_room_for_wallets(uint64_t count) {
    return Failure(FailureKind::NoRoomForWallets, std::to_string(count));
}

Result<DerivedWallets> DerivedWallets::reserve(const U256& seed, uint64_t first, uint64_t count) {
    DerivedWallets derived(seed, first);
    try {
        derived.wallets_.reserve(count);
    } catch (const std::bad_alloc&) {
        return std::unexpected(no_room_for_wallets(count));
    } catch (const std::length_error&) {
        return std::unexpected(no_room_for_wallets(count));
    }
    derived.sequence_.skip(first);
    return derived;
}

DerivedWallets::~DerivedWallets() {
    forget(wallets_.size());
    wipe(&seed_, sizeof seed_);
}

bool DerivedWallets::holds(const U256& seed, uint64_t from, uint64_t count) const {
    // Subtracts rather than adding `from` and `count`, whose sum could wrap. With first_ 10 and 5
    // held, 3 wallets from 12 fit (3 <= 5 - 2), 4 do not.
    return seed == seed_ && from >= first_ && from - first_ <= wallets_.size() &&
           count <= wallets_.size() - (from - first_);
}

std::span<const WalletKeys> DerivedWallets::wallets(uint64_t from, uint64_t count) const {
    return std::span<const WalletKeys>(wallets_).subspan(from - first_, count);
}

// Stops short of `end` without a failure once the room is full.
void DerivedWallets::derive_until(uint64_t end) {
    // Within the room reserved, so the vector never moves its keys and leaves copies behind.
    while (this->end() < end && wallets_.size() < wallets_.capacity()) {
        U256 key = sequence_.next();
        wallets_.push_back(WalletKeys{get_public(key), key});
        wipe(&key, sizeof key);
    }
}

void DerivedWallets::start_at(const U256& seed, uint64_t first) {
    if (seed == seed_ && first >= first_) {
        // With first_ 10 and 5 held, a start at 12 drops 2 and leaves the sequence at 15; a start
        // at 18 drops all 5 and skips 3 more.
        const uint64_t past = first - first_;
        const uint64_t held = wallets_.size();
        if (past <= held) {
            forget(past);
        } else {
            forget(held);
            sequence_.skip(past - held);
        }
        first_ = first;
        return;
    }
    forget(wallets_.size());
    seed_ = seed;
    first_ = first;
    sequence_ = WalletSequence(seed);
    sequence_.skip(first);
}

void DerivedWallets::forget(size_t count) {
    const size_t held = wallets_.size();
    wallets_.erase(wallets_.begin(), wallets_.begin() + static_cast<std::ptrdiff_t>(count));
    // The keys that moved down are still in the places they left.
    if (held > wallets_.size()) {
        // Erasing keeps the capacity, so these places still belong to the vector: of 5 held with 2
        // forgotten, slots 3 and 4 are wiped.
        wipe(wallets_.data() + wallets_.size(), (held - wallets_.size()) * sizeof(WalletKeys));
    }
}

}  // namespace tamzo
