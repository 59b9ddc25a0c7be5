#pragma once

#include <string>

#include "core/failure.hpp"

// The words of every failure: what the report says after "Error: ". Lower layers give kinds and
// details; only the commands and the front end choose sentences, here.
namespace tamzo {

// A failure of the program's own is told in the form of its category and message,
// `Custom { kind: Other, error: "empty appdata" }`; one passed on from the system, a reader or
// the HTTP client by that component's own text. Text that came from outside (a node, a file,
// the command line) is shown escaped, as everywhere.
[[nodiscard]] std::string describe(const Failure& failure);

}  // namespace tamzo
