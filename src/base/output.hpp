#pragma once

#include <string>
#include <string_view>

namespace tamzo {

// Writes one whole line (a line break is added) on standard output and flushes it. Lines of
// different threads never mix.
void print_line(std::string_view line);

// True when the text holds a character that a terminal may act on instead of showing: C0
// (line breaks, ESC, NUL and the rest), DEL, C1, or a byte that is not part of valid UTF-8.
[[nodiscard]] bool has_control_character(std::string_view text);

// The text as it may be shown in a terminal: C0 and DEL as \xHH, C1 as \uHHHH, bytes that are
// not valid UTF-8 as \xHH; everything else unchanged, so that ordinary texts print as they are.
[[nodiscard]] std::string printable(std::string_view text);

}  // namespace tamzo
