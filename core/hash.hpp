#pragma once

#include <cstdint>
#include <span>

#include "core/sha3.hpp"
#include "core/u256.hpp"

// The protocol hash: SHA3-256 over the little-endian byte forms of a sequence of values, read
// back as a little-endian number.
//
// Secrets: none pass through here (coins, wallets, messages); SHA3-256 (core/sha3.hpp) does not
// branch on the data anyway.
namespace tamzo {

class Hasher {
  public:
    void update(const U256& value);
    // Returns the hash of everything absorbed and starts a fresh sequence.
    [[nodiscard]] U256 finish();

  private:
    // Held in place: hashing two values costs less than a heap allocation would add.
    Sha3_256 sponge_;
};

[[nodiscard]] U256 hash_values(std::span<const U256> values);
[[nodiscard]] U256 transaction_message(const U256& coin, const U256& addr, uint64_t counter);

}  // namespace tamzo
