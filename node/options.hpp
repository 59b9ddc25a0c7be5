#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "node/ledger.hpp"
#include "node/server.hpp"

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

}  // namespace tamzo::node
