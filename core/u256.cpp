/*
 * Converts 256-bit numbers between four 64-bit limbs, hex text and little-endian bytes. Text
 * starts with the most significant digit while limb 0 is the least significant, so the hex
 * functions walk the limbs from 3 down to 0 and the byte functions walk them upwards. Both hex
 * readers use one digit table in which -1 marks a bad character: from_hex stops at the first bad
 * group, while from_hex_exact gathers the marks and tests them once.
 */
#include "core/u256.hpp"

#include <bit>

namespace tamzo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of each byte as a hex digit, -1 for any other byte.
constexpr std::array<int8_t, 256> kHexValue = [] {
    std::array<int8_t, 256> value{};
    value.fill(-1);
    for (int i = 0; i < 10; ++i)
        value['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        value['A' + i] = static_cast<int8_t>(10 + i);
        value['a' + i] = static_cast<int8_t>(10 + i);
    }
    return value;
}();

int hex_digit_value(char c) {
    // Where char is signed, a byte from 0x80 up would be a negative index without this cast.
    return kHexValue[static_cast<unsigned char>(c)];
}

Result<uint64_t> parse_group(std::string_view group) {
    // front() needs a non-empty group; from_hex passes 16 characters. A leading '+' takes the
    // place of a digit, so fifteen digits remain.
    if (group.front() == '+')
        group.remove_prefix(1);
    uint64_t limb = 0;
    for (char c : group) {
        int digit = hex_digit_value(c);
        if (digit < 0)
            return fail(FailureKind::InvalidHex);
        limb = (limb << 4) | static_cast<uint64_t>(digit);
    }
    return limb;
}

}  // namespace

char* write_hex(char* out, const U256& value) {
    for (int limb = 3; limb >= 0; --limb) {
        for (int shift = 60; shift >= 0; shift -= 4)
            *out++ = kHexDigits[(value.limbs[limb] >> shift) & 0xF];
    }
    return out;
}

std::string to_hex(const U256& value) {
    std::string text(64, '0');
    write_hex(text.data(), value);
    return text;
}

Result<U256> from_hex(std::string_view text) {
    // Bytes of a multi-byte character are never hex digits, so checking bytes suffices for
    // "the first 64 characters".
    if (text.size() < 64)
        return fail(FailureKind::InvalidHex);
    U256 value;
    for (int group = 0; group < 4; ++group) {
        auto limb = parse_group(text.substr(group * 16, 16));
        if (!limb)
            return std::unexpected(limb.error());
        value.limbs[3 - group] = *limb;
    }
    return value;
}

Result<U256> from_hex_exact(std::string_view text) {
    if (text.size() != 64)
        return fail(FailureKind::InvalidHex);
    // One test for all 64 digits at the end: coin maps read thousands of these.
    U256 value;
    int bad = 0;
    for (int limb = 0; limb < 4; ++limb) {
        uint64_t digits = 0;
        for (int i = 0; i < 16; ++i) {
            const int digit = hex_digit_value(text[limb * 16 + i]);
            // -1 has its sign bit set and the digits 0 to 15 do not, so one bad character leaves
            // bad negative for good.
            bad |= digit;
            digits = (digits << 4) | static_cast<uint64_t>(digit & 0xF);
        }
        value.limbs[3 - limb] = digits;
    }
    if (bad < 0)
        return fail(FailureKind::InvalidHex);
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
    // The limbs start at zero, so OR places each byte. Byte 9 goes to limb 1, shifted by 8.
    for (int i = 0; i < 32; ++i)
        value.limbs[i / 8] |= static_cast<uint64_t>(bytes[i]) << (8 * (i % 8));
    return value;
}

unsigned bit_length(const U256& value) {
    for (int i = 3; i >= 0; --i) {
        // A value of 2^64 has limbs[1] == 1 and gives 64 + 1 = 65.
        if (value.limbs[i] != 0)
            return 64 * i + std::bit_width(value.limbs[i]);
    }
    return 0;
}

}  // namespace tamzo
