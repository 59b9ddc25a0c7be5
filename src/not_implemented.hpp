#pragma once

#include "src/failure.hpp"

namespace tamzo {

// What a command answers until it is built.
[[nodiscard]] inline Status not_implemented() {
    return std::unexpected(Failure::other("not implemented"));
}

}  // namespace tamzo
