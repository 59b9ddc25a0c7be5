/*
 * Absorbs a message into 25 lanes of 64 bits, permuting them each time the 136-byte rate part
 * fills, and reads a 32-byte digest from the first four lanes. Both update functions share the
 * lanes and the count in absorbed_, so they can be mixed freely within one message. Finishing pads
 * the last block, permutes once more and resets the object.
 */
#include "core/sha3.hpp"

#include "core/keccak_permute.hpp"

namespace tamzo {

namespace {

void permute(uint64_t (&state)[25]) {
    keccak::best_permute_form().permute(state);
}

// Bytes are read little-endian whatever the host's order (compilers make one load of this).
uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

constexpr uint64_t kDomainPadding = 0x06;
constexpr uint8_t kFinalBit = 0x80;

}  // namespace

void Sha3_256::update(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        // Whole lanes go in only on a lane boundary. With absorbed_ at 5, three single bytes bring
        // it to 8, and the next eight go in as one lane.
        if (absorbed_ % 8 == 0 && bytes.size() >= 8) {
            lanes_[absorbed_ / 8] ^= load_le64(bytes.data());
            absorbed_ += 8;
            bytes = bytes.subspan(8);
        } else {
            lanes_[absorbed_ / 8] ^= uint64_t{bytes[0]} << (8 * (absorbed_ % 8));
            ++absorbed_;
            bytes = bytes.subspan(1);
        }
        // Permuting as soon as the block is full keeps absorbed_ below 136 between calls, so the
        // lane index stays at 16 or less.
        if (absorbed_ == kRateBytes) {
            permute(lanes_);
            absorbed_ = 0;
        }
    }
}

void Sha3_256::update_words(std::span<const uint64_t> words) {
    for (const uint64_t word : words) {
        // Off a boundary the word straddles two lanes, so its bytes go through update(), which
        // also copes with a block that fills midway.
        if (absorbed_ % 8 != 0) {
            uint8_t bytes[8];
            for (size_t i = 0; i < 8; ++i)
                bytes[i] = static_cast<uint8_t>(word >> (8 * i));
            update(bytes);
            continue;
        }
        lanes_[absorbed_ / 8] ^= word;
        absorbed_ += 8;
        if (absorbed_ == kRateBytes) {
            permute(lanes_);
            absorbed_ = 0;
        }
    }
}

std::array<uint64_t, Sha3_256::kDigestBytes / 8> Sha3_256::finish_words() {
    // The padding always fits: the block holds at most kRateBytes - 1 bytes here, and where it
    // holds exactly that many both marks fall in its last byte (0x86).
    lanes_[absorbed_ / 8] ^= kDomainPadding << (8 * (absorbed_ % 8));
    lanes_[(kRateBytes - 1) / 8] ^= uint64_t{kFinalBit} << (8 * ((kRateBytes - 1) % 8));
    permute(lanes_);
    // Copied out before the reset clears the lanes.
    const std::array<uint64_t, kDigestBytes / 8> digest = {lanes_[0], lanes_[1], lanes_[2],
                                                           lanes_[3]};
    *this = Sha3_256{};
    return digest;
}

std::array<uint8_t, Sha3_256::kDigestBytes> Sha3_256::finish() {
    const auto words = finish_words();
    std::array<uint8_t, kDigestBytes> digest;
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
    return digest;
}

std::array<uint8_t, Sha3_256::kDigestBytes> sha3_256(std::span<const uint8_t> bytes) {
    Sha3_256 sponge;
    sponge.update(bytes);
    return sponge.finish();
}

}  // namespace tamzo
