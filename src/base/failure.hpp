#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tamzo {

enum class FailureKind { Other, PermissionDenied, UnexpectedEof, InvalidData };

// Why a command ends before its work is done. Mostly a failure: the program's own (a category
// and a message) or a description passed on from the system, the JSON reader or the HTTP client;
// it is reported on standard error and the run exits with status 1. Or a refusal: the command
// declines politely with a line of its own ("Wallet not found."), which the front end prints on
// standard output, and the run still exits with status 0.
class Failure {
  public:
    [[nodiscard]] static Failure refusal(std::string line);
    [[nodiscard]] static Failure custom(FailureKind kind, std::string message);
    [[nodiscard]] static Failure other(std::string message) {
        return custom(FailureKind::Other, std::move(message));
    }
    [[nodiscard]] static Failure passed_on(std::string description);
    // The text of errno value `error`, as the system describes it.
    [[nodiscard]] static Failure from_errno(int error);
    [[nodiscard]] static Failure from_core(CoreError error);

    [[nodiscard]] bool is_refusal() const { return refusal_; }
    [[nodiscard]] bool is_custom() const { return custom_; }
    [[nodiscard]] FailureKind kind() const { return kind_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    // The text after "Error: " in the report.
    [[nodiscard]] std::string describe() const;

  private:
    bool refusal_ = false;
    bool custom_ = false;
    FailureKind kind_ = FailureKind::Other;
    std::string message_;
};

template <class T>
using Result = std::expected<T, Failure>;
using Status = Result<void>;

[[nodiscard]] std::string_view kind_name(FailureKind kind);

// Ends the command politely with `line`: return refuse("Wallet not found.");
[[nodiscard]] inline std::unexpected<Failure> refuse(std::string line) {
    return std::unexpected(Failure::refusal(std::move(line)));
}

// Writes "Error: " and the failure's description as one whole line on standard error, so that
// reports of different threads never mix.
void report_failure(const Failure& failure);
// Writes one whole line (a line break is added) on standard error: a note for the user that is
// no failure of the command.
void report_line(std::string_view line);

// The failure of work that ran out of memory, told as the system tells it.
[[nodiscard]] inline Failure out_of_memory() {
    return Failure::from_errno(ENOMEM);
}

// A core result as a program result.
template <class T>
[[nodiscard]] Result<T> lift(std::expected<T, CoreError> result) {
    if (!result)
        return std::unexpected(Failure::from_core(result.error()));
    return std::move(*result);
}

}  // namespace tamzo
