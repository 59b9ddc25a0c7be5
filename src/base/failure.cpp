#include "src/base/failure.hpp"

#include <cstdio>
#include <cstring>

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
    if (!custom_)
        return message_;
    std::string escaped;
    for (char c : message_) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return "Custom { kind: " + std::string(kind_name(kind_)) + ", error: \"" + escaped + "\" }";
}

void report_failure(const Failure& failure) {
    const std::string line = "Error: " + failure.describe() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tamzo
