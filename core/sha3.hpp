#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// SHA3-256 of FIPS 202: the Keccak-f[1600] sponge with a rate of 136 bytes, domain padding 0x06
// and final bit 0x80. The permutation is the round code of the search kernels in the form this
// CPU runs fastest (core/keccak_permute.hpp), so the tree has one SHA3 and one Keccak-f.
//
// Secrets: none are hashed (coins, wallets, messages); Keccak-f has no branch or table index that
// depends on the data anyway.
namespace tamzo {

class Sha3_256 {
  public:
    static constexpr size_t kRateBytes = 136;
    static constexpr size_t kDigestBytes = 32;

    void update(std::span<const uint8_t> bytes);
    // Returns the digest of everything absorbed and starts a fresh message.
    [[nodiscard]] std::array<uint8_t, kDigestBytes> finish();

  private:
    uint64_t lanes_[25] = {};
    size_t absorbed_ = 0;  // bytes of the current block, below kRateBytes
};

[[nodiscard]] std::array<uint8_t, Sha3_256::kDigestBytes> sha3_256(std::span<const uint8_t> bytes);

}  // namespace tamzo
