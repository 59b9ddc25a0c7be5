#pragma once

#include <cstdint>
#include <vector>

#include "core/seed.hpp"
#include "core/u256.hpp"

// Wallets of a seed value with their addresses, in one call: what the tests compare the account's
// derived wallets and the vectors with. The program derives its wallets a step at a time
// (src/store/derived_wallets.hpp).
//
// Secrets: derive_wallets takes the seed and runs in time independent of it, as WalletSequence
// and get_public do.
namespace tamzo {

// Wallets offset .. offset + count - 1 of the seed value's sequence.
[[nodiscard]] std::vector<WalletKeys> derive_wallets(const U256& seed, uint64_t offset,
                                                     uint64_t count);

}  // namespace tamzo
