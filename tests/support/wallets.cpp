/*
 * Moves a seed's key sequence on to the offset, then pairs the keys that follow with their public
 * values.
 */
#include "tests/support/wallets.hpp"

#include <algorithm>

#include "core/schema.hpp"

namespace tamzo {

std::vector<WalletKeys> derive_wallets(const U256& seed, uint64_t offset, uint64_t count) {
    WalletSequence sequence(seed);
    if (offset > 0)
        sequence.skip(offset);
    std::vector<WalletKeys> wallets;
    // Room for at most 65536 wallets is taken up front.
    wallets.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1 << 16)));
    for (uint64_t i = 0; i < count; ++i) {
        U256 key = sequence.next();
        wallets.push_back(WalletKeys{get_public(key), key});
    }
    return wallets;
}

}  // namespace tamzo
