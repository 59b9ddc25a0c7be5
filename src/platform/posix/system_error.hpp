#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "core/failure.hpp"

// The one place where the system's error numbers become text, for the POSIX files of the seam.
namespace tamzo::platform {

// The system's description of an error number: "No such file or directory".
[[nodiscard]] inline std::string error_text(int number) {
    return std::strerror(number);
}

// "No such file or directory (os error 2)": the description and the number.
[[nodiscard]] inline Failure system_failure(int number) {
    return Failure(FailureKind::System,
                   error_text(number) + " (os error " + std::to_string(number) + ")");
}

// The failure of the call that failed last on this thread.
[[nodiscard]] inline Failure last_failure() {
    return system_failure(errno);
}

}  // namespace tamzo::platform
