#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/commands/outcome.hpp"

// The `mining` command.
namespace tamzo {

struct MiningArgs {
    std::string wallet;
    std::optional<std::string> address;
    std::string fee;
    uint64_t threads = 1;
};

// Returns only before mining starts: with a failure, or refusing an unknown wallet.
[[nodiscard]] Outcome run_mining(const MiningArgs& args);

}  // namespace tamzo
