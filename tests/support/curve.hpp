#pragma once

#include "core/edwards.hpp"
#include "core/u256.hpp"

// Points that the tests build the curve's identities from; the program never needs the neutral
// element as a value of its own.
namespace tamzo {

// (0, 1, 1).
[[nodiscard]] inline Point neutral_point() {
    return Point{U256{}, from_u64(1), from_u64(1)};
}

}  // namespace tamzo
