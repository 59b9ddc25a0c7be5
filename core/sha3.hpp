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
    // The same as update() with the words' little-endian bytes, whatever the host's order: on a
    // lane boundary each word is one lane, with no byte form in between (the protocol hash's
    // values are little-endian limbs).
    void update_words(std::span<const uint64_t> words);
    // Returns the digest of everything absorbed and starts a fresh message.
    [[nodiscard]] std::array<uint8_t, kDigestBytes> finish();
    // The same digest as four little-endian words.
    [[nodiscard]] std::array<uint64_t, kDigestBytes / 8> finish_words();

  private:
    uint64_t lanes_[25] = {};
    size_t absorbed_ = 0;  // bytes of the current block, below kRateBytes
};

[[nodiscard]] std::array<uint8_t, Sha3_256::kDigestBytes> sha3_256(std::span<const uint8_t> bytes);

}  // namespace tamzo
