#include "core/chacha20_lanes.hpp"

// The portable kernel: one block at a time in plain 32-bit words, for any target.
namespace tamzo::chacha20 {

namespace {

[[gnu::always_inline]] inline void store_block(const uint32_t (&x)[16], uint8_t* out) {
    for (size_t i = 0; i < 16; ++i) {
        for (size_t b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<uint8_t>(x[i] >> (8 * b));
    }
}

void keystream_portable(const Input& input, uint64_t counter, std::span<uint8_t> out) {
    lanes::keystream<uint32_t, store_block>(input, counter, out);
}

}  // namespace

const Kernel& portable_kernel() {
    static constexpr Kernel entry{"portable", CpuFeatures{}, 1, &keystream_portable};
    return entry;
}

}  // namespace tamzo::chacha20
