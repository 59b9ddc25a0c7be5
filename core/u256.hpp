#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/failure.hpp"

// Unsigned 256-bit numbers with their hex text and little-endian byte forms.
//
// Secrets: the byte forms, from_u64 and u256_select are constant time. The comparisons, is_zero
// used in a condition, bit_length, and the text forms (a digit table indexed by the value,
// branches on the characters read) depend on the value: for public values, or for secrets only
// where they are shown or stored as text.
namespace tamzo {

// Unsigned 256-bit number: limb 0 is the least significant.
struct U256 {
    std::array<uint64_t, 4> limbs{};

    friend constexpr bool operator==(const U256&, const U256&) = default;
    friend constexpr std::strong_ordering operator<=>(const U256& a, const U256& b) {
        for (int i = 3; i >= 0; --i) {
            if (a.limbs[i] != b.limbs[i])
                return a.limbs[i] <=> b.limbs[i];
        }
        return std::strong_ordering::equal;
    }

    [[nodiscard]] constexpr bool is_zero() const {
        return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0;
    }
    [[nodiscard]] constexpr bool bit(unsigned i) const { return (limbs[i / 64] >> (i % 64)) & 1; }
};

using Bytes32 = std::array<uint8_t, 32>;

[[nodiscard]] constexpr U256 from_u64(uint64_t n) {
    return U256{{n, 0, 0, 0}};
}

// b when flag is 1 and a when it is 0, by masks: no branch or address depends on the flag.
[[nodiscard]] constexpr U256 u256_select(const U256& a, const U256& b, uint64_t flag) {
    const uint64_t mask = 0 - flag;
    U256 r;
    for (int i = 0; i < 4; ++i)
        r.limbs[i] = a.limbs[i] ^ ((a.limbs[i] ^ b.limbs[i]) & mask);
    return r;
}

// Exactly 64 upper-case hex digits, most significant first.
[[nodiscard]] std::string to_hex(const U256& value);
// The same 64 digits written at `out`; returns the end. For writers that build long texts.
char* write_hex(char* out, const U256& value);
// Reads the first 64 characters as four 16-digit groups (either case, one optional '+' per
// group); anything after them is ignored.
[[nodiscard]] Result<U256> from_hex(std::string_view text);
// Exactly 64 hex digits of either case and nothing else: for a text that names a coin, a
// wallet or an address outright, where from_hex's lenient reading could quietly take another
// value (a pasted tail, a '+').
[[nodiscard]] Result<U256> from_hex_exact(std::string_view text);

[[nodiscard]] Bytes32 to_bytes_le(const U256& value);
[[nodiscard]] U256 from_bytes_le(std::span<const uint8_t, 32> bytes);

[[nodiscard]] unsigned bit_length(const U256& value);
[[nodiscard]] inline unsigned leading_zeros(const U256& value) {
    return 256 - bit_length(value);
}

}  // namespace tamzo
