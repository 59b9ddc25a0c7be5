#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

// What the system provides to the core: the AES-128 block cipher, the SHA-256 digest and the
// operating system's random bytes. Declared here and defined by one backend per system, which
// the core library links below itself (src/platform/posix/system_primitives.cpp: OpenSSL's EVP
// and getrandom), so that no file of the core names a system header or a library.
//
// The key object is the backend's own, allocated and freed by it: a library that keeps its key
// schedule in storage of its own (OpenSSL) and one that lets the caller hand it a buffer (CNG)
// both fit behind it, and the core never learns its size.
//
// Failures: a backend fails only when it cannot allocate or the system is broken. Each call says
// so by an empty result and nothing else, since no caller could do better knowing why: the
// account file reports "the AES cipher failed", while the random generator and the phrase
// checksum, which have no sound way on, abort.
//
// Secrets: every byte that passes here: the AES key, its schedule and the blocks of the account
// text, the SHA-256 input (a phrase's entropy) and its digest, the random bytes (the generator's
// key). A backend computes them in time independent of their values and wipes the key schedule
// when its object ends.
namespace tamzo {

enum class AesDirection { Encrypt, Decrypt };

// AES-128 in ECB mode, every 16-byte block on its own: the key is set up once and then serves
// any number of blocks, each call as many as its buffer holds.
class Aes128Ecb {
  public:
    static constexpr size_t kBlock = 16;

    // Empty when the system could not set the key up.
    [[nodiscard]] static std::optional<Aes128Ecb> make(std::span<const uint8_t, kBlock> key,
                                                       AesDirection direction);

    Aes128Ecb(Aes128Ecb&& other) noexcept : schedule_(std::exchange(other.schedule_, nullptr)) {}
    Aes128Ecb& operator=(Aes128Ecb&& other) noexcept {
        if (this != &other)
            release(std::exchange(schedule_, std::exchange(other.schedule_, nullptr)));
        return *this;
    }
    Aes128Ecb(const Aes128Ecb&) = delete;
    Aes128Ecb& operator=(const Aes128Ecb&) = delete;
    ~Aes128Ecb() { release(schedule_); }

    // `blocks` whole blocks from `in` to `out`, which may be `in` itself but must not overlap it
    // otherwise. False when the system's cipher failed; `out` then holds nothing to use.
    [[nodiscard]] bool run(const uint8_t* in, uint8_t* out, size_t blocks);

  private:
    struct Schedule;  // the backend's

    explicit Aes128Ecb(Schedule* schedule) : schedule_(schedule) {}
    // Wipes and frees a schedule; nothing for none.
    static void release(Schedule* schedule) noexcept;

    Schedule* schedule_;
};

using Sha256Digest = std::array<uint8_t, 32>;

// Empty when the system could not compute it.
[[nodiscard]] std::optional<Sha256Digest> sha256(std::span<const uint8_t> bytes);

// Fills `out` from the operating system's random source; false when it could not.
[[nodiscard]] bool os_random_bytes(std::span<uint8_t> out);

}  // namespace tamzo
