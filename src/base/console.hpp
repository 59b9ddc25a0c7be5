#pragma once

#include <functional>

#include "core/failure.hpp"
#include "core/secret.hpp"
#include "src/platform/console.hpp"

// What the user types: the password, read hidden from the console whatever stdin is, and plain
// lines of standard input.
namespace tamzo {

// Prints "Password: " (no line break), flushes, then reads one line from the console with echo
// off, and ends the line the typing did not show.
[[nodiscard]] Result<Secret> prompt_password();
// One line of standard input, line terminator included; at end of input whatever was read. It
// may be a phrase, so it is kept as a secret.
[[nodiscard]] Result<Secret> read_input_line();

// The two steps that turn a hidden console read into the password, each filling the secret it
// returns straight from the bytes:

// What `read` hands over: the bytes up to and including the first line feed, or up to the end
// of input. `read` is the console's read_line, or a test's.
using LineRead = std::function<Status(const platform::ByteSink& take)>;
[[nodiscard]] Result<Secret> read_secret_line(const LineRead& read);
// `raw` is everything read, up to and including the first line feed when one came. Fails on
// bytes that are not UTF-8 (NotUtf8) and on input that ended without a line feed (EndOfInput);
// otherwise drops the line terminator (LF or CR LF) and everything up to the last Ctrl-U.
[[nodiscard]] Result<Secret> finish_hidden_line(const Secret& raw);

}  // namespace tamzo
