#pragma once

#include <string_view>

#include "core/failure.hpp"

// Lines on standard output and standard error.
namespace tamzo {

// Writes one whole line (a line break is added) on standard output and flushes it. Lines of
// different threads never mix. A failed write is returned (OutputLost), and also kept for the
// end of the run (finish_standard_output), so that a caller with nothing better to do may go on.
Status print_line(std::string_view line);

// Writes `text` as it is, without a line break, and flushes it: the password prompt.
Status print_text(std::string_view text);

// At the end of the run: flushes what is still buffered (the parser prints help and version
// through std::cout) and returns the first failure of any write to standard output in the run.
// A command whose output went nowhere has failed, whatever it did besides.
[[nodiscard]] Status finish_standard_output();

// Writes one whole line (a line break is added) on standard error: a report, or a note for the
// user that is no failure of the command. Lines of different threads never mix.
void report_line(std::string_view line);

}  // namespace tamzo
