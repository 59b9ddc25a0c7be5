#pragma once

#include <string>

#include "src/base/failure.hpp"

// What the user types: the password, read hidden from the terminal whatever stdin is, and plain
// lines of standard input.
namespace tamzo {

// Prints "Password: " (no line break), flushes, then reads one line from the controlling
// terminal (/dev/tty) with echo off.
[[nodiscard]] Result<std::string> prompt_password();
// One line of standard input, line terminator included; at end of input whatever was read.
[[nodiscard]] Result<std::string> read_input_line();

// The rules that turn the raw bytes of a hidden console read into the password:

// `raw` is everything read, up to and including the first line feed when one came. Fails on
// bytes that are not UTF-8 and on input that ended without a line feed; otherwise drops the line
// terminator (LF or CR LF) and everything up to the last Ctrl-U.
[[nodiscard]] Result<std::string> finish_hidden_line(const std::string& raw);

// Appends one byte to a buffer that holds a secret, wiping the old storage whenever it has to
// move, so that no copy of the secret stays behind in freed memory.
void append_secret(std::string& buffer, char byte);

}  // namespace tamzo
