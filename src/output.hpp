#pragma once

#include <string_view>

namespace tamzo {

// Writes one whole line (a line break is added) on standard output and flushes it. Lines of
// different threads never mix.
void print_line(std::string_view line);

}  // namespace tamzo
