#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/u256.hpp"

// The calling thread's cryptographically secure generator: a ChaCha20 keystream keyed from the
// operating system's random source on first use in each thread, never shared between threads.
//
// Secrets: everything drawn here is (keys, nonces, seeds), and the generator's key. The draws
// branch only on their sizes, and ChaCha20 (core/chacha20.hpp) does not branch on its key; the
// key and the unspent keystream are wiped when the thread ends.
namespace tamzo {

void random_bytes(std::span<uint8_t> out);
[[nodiscard]] uint64_t random_u64();
// Four successive 64-bit outputs become limbs 0, 1, 2 and 3.
[[nodiscard]] U256 random_u256();
[[nodiscard]] std::array<uint8_t, 16> random_bytes16();
// The same keystream for large draws (blocks of mining candidates): written straight into `out`,
// without passing through the small buffer that random_bytes copies from and wipes.
void random_bytes_bulk(std::span<uint8_t> out);

}  // namespace tamzo
