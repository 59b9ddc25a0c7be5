#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/u256.hpp"

// The protocol hash: SHA3-256 over the little-endian byte forms of a sequence of values, read
// back as a little-endian number.
//
// Secrets: none pass through here (coins, wallets, messages); SHA3-256 is OpenSSL's, whose code
// does not branch on the data anyway.
namespace tamzo {

class Hasher {
  public:
    Hasher();
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;

    void update(const U256& value);
    // Returns the hash of everything absorbed and starts a fresh sequence.
    [[nodiscard]] U256 finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

[[nodiscard]] U256 hash_values(std::span<const U256> values);
[[nodiscard]] U256 transaction_message(const U256& coin, const U256& addr, uint64_t counter);

}  // namespace tamzo
