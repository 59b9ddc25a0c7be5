#pragma once

#include "src/cli/cli.hpp"

// The front end: one run of the program, from its command line to its exit status.
namespace tamzo::cli {

// Parses the line, runs the chosen command and gives the exit status: 0 when the command
// completed (a refusal is printed on standard output), 1 when it failed ("Error: ..." on
// standard error), 2 when the line was rejected. Nothing thrown gets past it.
[[nodiscard]] int run_program(int argc, const char* const* argv) noexcept;

// What follows the parse: runs the command when there is one, makes sure that standard output
// took everything written to it, and reports whatever went wrong. run_program's second half,
// declared here so that a test can hand it any command's outcome without a command line.
[[nodiscard]] int finish_run(const ParseOutcome& parsed) noexcept;

}  // namespace tamzo::cli
