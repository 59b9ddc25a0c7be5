#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "core/u256.hpp"

// Values the user types on the command line that name coins and addresses. They are read before
// the password is asked for, so that a typing error costs nothing, and read strictly: a value
// that the lenient readers of stored data would quietly turn into another one is refused.
namespace tamzo {

// An address that is to receive coins (`api send -a`, `mining -a`) or whose coins are asked for
// (`api balance -w`): exactly 64 hexadecimal digits. From_hex's lenient reading would let one
// character too many or a pasted tail send the coins to another address without a word, and a
// text that is no address would go into the node's request as it stands.
[[nodiscard]] Result<U256> read_typed_address(std::string_view text);

// A coin symbol (`-c`, `-f`): a letter and a number that is a power of two. The symbol's order
// counts only the number's trailing zero bits, so B3 would quietly mean B1 and B384 B128.
[[nodiscard]] Result<uint64_t> read_typed_symbol(std::string_view text);
[[nodiscard]] Result<std::optional<uint64_t>> read_typed_fee(const std::optional<std::string>& fee);

}  // namespace tamzo
