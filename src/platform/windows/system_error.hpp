#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/failure.hpp"

// What the Windows files of the seam share: the system's error texts, and text between the
// program's UTF-8 and the system's UTF-16.
namespace tamzo::platform {

// UTF-8 as the system's wide characters, and back. Text that is not well formed turns into the
// replacement character U+FFFD on the way, as the system converts it.
[[nodiscard]] std::wstring to_wide(std::string_view text);
[[nodiscard]] std::string to_utf8(std::wstring_view text);

// The system's description of the error `code` (FormatMessageW: of `module`'s message table when
// one is given, then of the system's), without the line break it ends with; empty when neither
// has one.
[[nodiscard]] std::string system_message(DWORD code, HMODULE module = nullptr);
// "The system cannot find the file specified. (os error 2)": the system's description of the
// error `code` and its number.
[[nodiscard]] Failure windows_failure(DWORD code);
// The failure of the call that failed last on this thread (GetLastError).
[[nodiscard]] Failure last_failure();

// The C library's description of an errno value.
[[nodiscard]] std::string errno_text(int number);

}  // namespace tamzo::platform
