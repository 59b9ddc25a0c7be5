#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/failure.hpp"

// How a command ends. Done: its work is done, or it declined politely with a line of its own
// ("Wallet not found."), which the front end prints on standard output; either way the run
// succeeds (status 0). A failure is reported on standard error (status 1).
namespace tamzo {

struct Refusal {
    std::string line;
};

// What a handler returns: nothing, when its work is done, or the refusal.
using Done = std::optional<Refusal>;
using Outcome = Result<Done>;

[[nodiscard]] inline Outcome done() {
    return Done{};
}

[[nodiscard]] inline Outcome refuse(std::string line) {
    return Done{Refusal{std::move(line)}};
}

// The outcome of a command whose last step is `status`: done when it worked.
[[nodiscard]] inline Outcome done_if(Status status) {
    return std::move(status).transform([] { return Done{}; });
}

}  // namespace tamzo
