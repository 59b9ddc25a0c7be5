/*
 * Takes an address only if it has 64 characters, all hex digits, before from_hex sees it; 63
 * digits, or 64 characters with a space among them, end in the failure.
 */
#include "src/commands/address.hpp"

#include <algorithm>

namespace tamzo {

Result<U256> read_receiving_address(std::string_view text) {
    auto is_hex_digit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    if (text.size() == 64 && std::ranges::all_of(text, is_hex_digit)) {
        if (auto value = from_hex(text))
            return *value;
    }
    return std::unexpected(Failure::other("invalid address \"" + std::string(text) +
                                          "\": exactly 64 hexadecimal digits expected"));
}

}  // namespace tamzo
