/*
 * Turns typed addresses and coin symbols into values, or into a failure that quotes the rejected
 * text. A symbol passes two checks, first the shared parser and then a stricter one on its number,
 * and an optional fee goes through the same symbol reader.
 */
#include "src/commands/typed_values.hpp"

#include <bit>

#include "core/coin.hpp"
#include "core/text.hpp"

namespace tamzo {

namespace {

Failure invalid_symbol(std::string_view text, std::string_view expected) {
    return Failure(FailureKind::Other,
                   "invalid coin symbol \"" + std::string(text) + "\": " + std::string(expected));
}

}  // namespace

Result<U256> read_typed_address(std::string_view text) {
    if (auto value = from_hex_exact(text))
        return *value;
    return fail(FailureKind::Other, "invalid address \"" + std::string(text) +
                                        "\": exactly 64 hexadecimal digits expected");
}

Result<uint64_t> read_typed_symbol(std::string_view text) {
    auto order = coin_order_from_symbol(text);
    if (!order)
        return std::unexpected(invalid_symbol(text, "a letter and a number expected, like B4"));
    // The symbol read, so its first character and its number are there.
    const auto number = parse_u64_decimal(text.substr(first_code_point(text)->length));
    // Zero has no bit set, so it fails here just as 3 (binary 11) does, while 4 (binary 100)
    // passes.
    if (!std::has_single_bit(*number)) {
        return std::unexpected(
            invalid_symbol(text, "its number must be a power of two (1, 2, 4, ... 512), like B4"));
    }
    return *order;
}

Result<std::optional<uint64_t>> read_typed_fee(const std::optional<std::string>& fee) {
    if (!fee)
        return std::optional<uint64_t>{};
    // The lambda runs only on success, so a mistyped fee keeps its error and is not mistaken for
    // no fee.
    return read_typed_symbol(*fee).transform(
        [](uint64_t order) { return std::optional<uint64_t>{order}; });
}

}  // namespace tamzo
