#include "core/random.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/chacha20.hpp"
#include "core/system_primitives.hpp"
#include "core/wipe.hpp"

namespace tamzo {

namespace {

// The operating system's random bytes: the key of each thread's generator, nothing else.
void fill_from_os(std::span<uint8_t> out) {
    // Without a keyed generator no key or nonce can be made safely; there is no sound way on.
    if (!os_random_bytes(out))
        std::abort();
}

// ChaCha20 with a zero nonce and a 64-bit block counter from 0, as the original ChaCha has it:
// 2^64 blocks (2^70 bytes) per key is out of any thread's reach, so the key is never renewed.
// RFC 8439's 32-bit counter would end after 256 GiB, which a miner thread (16 bytes a candidate,
// 30 million candidates a second) draws in ten minutes. OpenSSL's ChaCha20, which this generator
// used before, carries its 32-bit counter into the next word in the same way, so block n of a
// key's keystream is the block it gave (a draw cut short inside a block now skips the block's
// rest, where OpenSSL handed it out on the next draw).
class ChaChaGenerator {
  public:
    ChaChaGenerator() : kernel_(chacha20::best_kernel()) {
        std::array<uint8_t, 32> key{};
        fill_from_os(key);
        input_ = chacha20::input_from_key(key);
        wipe(key.data(), key.size());
    }
    ~ChaChaGenerator() {
        wipe(buffer_.data(), buffer_.size());
        wipe(&input_, sizeof input_);
    }
    ChaChaGenerator(const ChaChaGenerator&) = delete;
    ChaChaGenerator& operator=(const ChaChaGenerator&) = delete;

    void fill(std::span<uint8_t> out) {
        while (!out.empty()) {
            if (used_ == buffer_.size())
                refill();
            size_t n = std::min(out.size(), buffer_.size() - used_);
            std::memcpy(out.data(), buffer_.data() + used_, n);
            // Spent keystream must not linger where a later reader of the buffer could find it.
            wipe(buffer_.data() + used_, n);
            used_ += n;
            out = out.subspan(n);
        }
    }

    void fill_direct(std::span<uint8_t> out) { draw(out); }

  private:
    void refill() {
        draw(buffer_);
        used_ = 0;
    }

    // Every draw takes whole blocks: the rest of a block cut short is never handed out.
    void draw(std::span<uint8_t> out) {
        kernel_.keystream(input_, counter_, out);
        counter_ += chacha20::blocks_for(out.size());
    }

    const chacha20::Kernel& kernel_;
    chacha20::Input input_;
    uint64_t counter_ = 0;
    std::array<uint8_t, 4096> buffer_{};
    // Starts at the buffer's size, meaning nothing is left, so the first fill generates keystream
    // before copying.
    size_t used_ = 4096;
};

ChaChaGenerator& thread_generator() {
    thread_local ChaChaGenerator generator;
    return generator;
}

}  // namespace

void random_bytes(std::span<uint8_t> out) {
    thread_generator().fill(out);
}

void random_bytes_bulk(std::span<uint8_t> out) {
    thread_generator().fill_direct(out);
}

uint64_t random_u64() {
    std::array<uint8_t, 8> bytes;
    random_bytes(bytes);
    uint64_t value = 0;
    // Bytes are read as little-endian on any host: 01 02 followed by zeros gives 0x0201.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

U256 random_u256() {
    U256 value;
    for (auto& limb : value.limbs)
        limb = random_u64();
    return value;
}

std::array<uint8_t, 16> random_bytes16() {
    std::array<uint8_t, 16> bytes;
    random_bytes(bytes);
    return bytes;
}

}  // namespace tamzo
