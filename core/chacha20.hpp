#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/cpu_features.hpp"

// The ChaCha20 keystream, several blocks at once in vector kernels chosen once per process by
// the CPU's features, as the mining search's Keccak kernels are. The block layout is the original
// ChaCha's: constants (words 0-3), key (4-11), a 64-bit block counter (12-13) and a 64-bit nonce
// (14-15). RFC 8439's layout (32-bit counter, 96-bit nonce) is the same block while its counter
// does not wrap: its nonce's first word is our counter's upper half.
//
// Secrets: the key and every keystream byte. ChaCha20 is additions, rotations and XORs on 32-bit
// words: no branch or memory index depends on the key or the keystream, only on lengths. The
// kernels wipe their copies of the key and the block they cut short before they return.
namespace tamzo::chacha20 {

inline constexpr size_t kBlockBytes = 64;

struct Input {
    std::array<uint32_t, 8> key{};  // the 32-byte key as little-endian words
    uint64_t nonce = 0;
};

[[nodiscard]] Input input_from_key(std::span<const uint8_t, 32> key, uint64_t nonce = 0);

// Writes out.size() bytes of keystream: blocks counter, counter + 1, ... (wrapping at 2^64), the
// last one cut short when the size is not a whole number of blocks (its rest is never handed
// out). The caller's next draw starts at counter + blocks_for(out.size()).
using KeystreamFunction = void (*)(const Input& input, uint64_t counter, std::span<uint8_t> out);

[[nodiscard]] constexpr uint64_t blocks_for(size_t bytes) {
    return (bytes + kBlockBytes - 1) / kBlockBytes;
}

struct Kernel {
    std::string_view name;
    CpuFeatures needs;  // what the CPU must offer for the kernel to run at all
    size_t blocks;      // blocks per vector of words, one in each lane
    KeystreamFunction keystream;
};

// The kernels, one per source file. Each may be called only where the CPU has what its `needs`
// say; built_kernels() lists those of this build (the wide ones on x86-64 alone), narrowest first.
[[nodiscard]] const Kernel& portable_kernel();
[[nodiscard]] const Kernel& avx2_kernel();
[[nodiscard]] const Kernel& avx512_kernel();
[[nodiscard]] std::span<const Kernel* const> built_kernels();
// The widest kernel that this CPU runs, decided once per process: unlike the Keccak kernels,
// each width has one form, and a wider one does more per instruction on any core.
[[nodiscard]] const Kernel& best_kernel();
// The same choice for any CPU.
[[nodiscard]] const Kernel& widest_kernel(CpuFeatures features);

}  // namespace tamzo::chacha20
