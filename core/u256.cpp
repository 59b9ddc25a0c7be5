#include "core/u256.hpp"

#include <bit>

namespace tamzo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::expected<uint64_t, CoreError> parse_group(std::string_view group) {
    if (group.front() == '+')
        group.remove_prefix(1);
    uint64_t limb = 0;
    for (char c : group) {
        int digit = hex_digit_value(c);
        if (digit < 0)
            return std::unexpected(CoreError::InvalidHex);
        limb = (limb << 4) | static_cast<uint64_t>(digit);
    }
    return limb;
}

}  // namespace

std::string to_hex(const U256& value) {
    std::string text(64, '0');
    for (int limb = 3, pos = 0; limb >= 0; --limb) {
        for (int shift = 60; shift >= 0; shift -= 4) {
            text[pos++] = kHexDigits[(value.limbs[limb] >> shift) & 0xF];
        }
    }
    return text;
}

std::expected<U256, CoreError> from_hex(std::string_view text) {
    // Bytes of a multi-byte character are never hex digits, so checking bytes suffices for
    // "the first 64 characters".
    if (text.size() < 64)
        return std::unexpected(CoreError::InvalidHex);
    U256 value;
    for (int group = 0; group < 4; ++group) {
        auto limb = parse_group(text.substr(group * 16, 16));
        if (!limb)
            return std::unexpected(limb.error());
        value.limbs[3 - group] = *limb;
    }
    return value;
}

Bytes32 to_bytes_le(const U256& value) {
    Bytes32 bytes{};
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>(value.limbs[i / 8] >> (8 * (i % 8)));
    return bytes;
}

U256 from_bytes_le(std::span<const uint8_t, 32> bytes) {
    U256 value;
    for (int i = 0; i < 32; ++i)
        value.limbs[i / 8] |= static_cast<uint64_t>(bytes[i]) << (8 * (i % 8));
    return value;
}

unsigned bit_length(const U256& value) {
    for (int i = 3; i >= 0; --i) {
        if (value.limbs[i] != 0)
            return 64 * i + std::bit_width(value.limbs[i]);
    }
    return 0;
}

}  // namespace tamzo
