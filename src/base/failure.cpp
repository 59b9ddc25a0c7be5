#include "src/base/failure.hpp"

#include <cstdio>
#include <cstring>

#include "core/text.hpp"

namespace tamzo {

std::string_view kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::Other:
            return "Other";
        case FailureKind::PermissionDenied:
            return "PermissionDenied";
        case FailureKind::UnexpectedEof:
            return "UnexpectedEof";
        case FailureKind::InvalidData:
            return "InvalidData";
    }
    return "Other";
}

Failure Failure::custom(FailureKind kind, std::string message) {
    Failure f;
    f.custom_ = true;
    f.kind_ = kind;
    f.message_ = std::move(message);
    return f;
}

Failure Failure::refusal(std::string line) {
    Failure f;
    f.refusal_ = true;
    f.message_ = std::move(line);
    return f;
}

Failure Failure::passed_on(std::string description) {
    Failure f;
    f.message_ = std::move(description);
    return f;
}

Failure Failure::from_errno(int error) {
    return passed_on(std::string(std::strerror(error)) + " (os error " + std::to_string(error) +
                     ")");
}

Failure Failure::from_core(CoreError error) {
    return other(std::string(tamzo::describe(error)));
}

std::string Failure::describe() const {
    // A message may quote what a node, a file or the command line said; the report shows it
    // the way every outside text is shown.
    const std::string shown = escape_for_display(message_);
    if (!custom_)
        return shown;
    // The backslashes are doubled already; the quotes around the message are the format's own.
    std::string quoted;
    quoted.reserve(shown.size());
    for (char c : shown) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return "Custom { kind: " + std::string(kind_name(kind_)) + ", error: \"" + quoted + "\" }";
}

void report_failure(const Failure& failure) {
    report_line("Error: " + failure.describe());
}

void report_line(std::string_view line) {
    // One write of the whole line: stderr is unbuffered, and two writes could let another
    // thread's line in between.
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tamzo
