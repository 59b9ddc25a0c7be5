#pragma once

#include <string_view>

#include "core/u256.hpp"
#include "src/base/failure.hpp"

namespace tamzo {

// The address that is to receive coins. Unlike the lenient hex reading of stored values, it
// must be exactly 64 hexadecimal digits: one character too many or a pasted tail would
// otherwise send the coins to another address without a word.
[[nodiscard]] Result<U256> read_receiving_address(std::string_view text);

}  // namespace tamzo
