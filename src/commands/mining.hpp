#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/base/failure.hpp"

namespace tamzo {

// Returns only before mining starts: with a failure, or after "Wallet not found.".
[[nodiscard]] Status run_mining(const std::string& wallet,
                                const std::optional<std::string>& address, const std::string& fee,
                                uint64_t threads);

}  // namespace tamzo
