#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node/ledger.hpp"
#include "node/server.hpp"

namespace CLI {
class App;
}

// CLI11 is included by options.cpp alone: its code is compiled where it is used, not once more
// in every file that names the options.
namespace tamzo::node {

struct Options {
    std::vector<std::string> listen;
    std::string state;
    uint64_t min_order = kDefaultMinOrder;
    Rehearsal rehearsal;
};

// The node's command line, declared once: main() parses with it and the build-time generator
// of the man page walks it.
void add_options(CLI::App& app, Options& options);

// The options of a command line, or, for a run that ends there (help, version, a rejected line),
// its exit status once the parser has printed what it has to say.
struct ParseOutcome {
    std::optional<Options> options;
    int exit_status = 0;
};

[[nodiscard]] ParseOutcome parse_command_line(int argc, char** argv);

}  // namespace tamzo::node
