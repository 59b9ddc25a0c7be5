#pragma once

#include "core/secret.hpp"
#include "src/base/failure.hpp"

// What the user types: the password, read hidden from the terminal whatever stdin is, and plain
// lines of standard input.
namespace tamzo {

// Prints "Password: " (no line break), flushes, then reads one line from the controlling
// terminal (/dev/tty) with echo off.
[[nodiscard]] Result<Secret> prompt_password();
// One line of standard input, line terminator included; at end of input whatever was read. It
// may be a phrase, so it is kept as a secret.
[[nodiscard]] Result<Secret> read_input_line();

// The two steps that turn a hidden console read into the password, each filling the secret it
// returns straight from the bytes:

// The bytes read from `fd` up to and including the first line feed, or up to the end of input.
[[nodiscard]] Result<Secret> read_secret_line(int fd);
// `raw` is everything read, up to and including the first line feed when one came. Fails on
// bytes that are not UTF-8 and on input that ended without a line feed; otherwise drops the line
// terminator (LF or CR LF) and everything up to the last Ctrl-U.
[[nodiscard]] Result<Secret> finish_hidden_line(const Secret& raw);

}  // namespace tamzo
