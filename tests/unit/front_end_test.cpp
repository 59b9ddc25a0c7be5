// The front end's last word on a run: its exit status, the refusal it prints and the failure it
// reports, whatever the command returned or threw.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/base/output.hpp"
#include "src/cli/front_end.hpp"
#include "src/commands/words.hpp"
#include "src/platform/process.hpp"

namespace tamzo::cli {
namespace {

// Runs finish_run on commands that return, refuse, fail or throw, and compares the exit status and
// both output streams as one Ending. finish_with wraps a command in a parse outcome and captures
// what it prints. Further tests cover runs that the parser ended without a command, and the
// escaping that describe applies to failure texts.
struct Ending {
    int status;
    std::string out;
    std::string err;
    bool operator==(const Ending&) const = default;
};

// gtest finds this function through the namespace of Ending, so the two must stay together; a
// failed comparison then shows the three fields instead of raw bytes.
void PrintTo(const Ending& e, std::ostream* os) {
    *os << "{" << e.status << ", \"" << e.out << "\", \"" << e.err << "\"}";
}

// Both captures start before the run and are both ended here, because gtest allows only one
// capture per stream at a time and the next case starts its own.
Ending finish_with(BoundCommand command) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = finish_run(ParseOutcome{std::move(command), 0});
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
}

TEST(FrontEnd, EveryEndOfACommandIsOneStatusAndAtMostOneReport) {
    // The system's own words for it, which differ from one system to the next.
    const std::string out_of_memory =
        "Error: " + std::string(platform::out_of_memory_text()) + "\n";
    struct Case {
        std::string name;
        BoundCommand command;
        Ending ending;
    };
    // A refusal is an ordinary answer: status 0, on standard output. Failures and exceptions give
    // status 1 and one report on standard error. length_error is reported as out of memory, and
    // even a thrown int must end in a report. Text printed before the throw is kept.
    const std::vector<Case> cases = {
        {"completed", [] { return done(); }, {0, "", ""}},
        {"refused", [] { return refuse("Wallet not found."); }, {0, "Wallet not found.\n", ""}},
        {"failed",
         []() -> Outcome { return fail(FailureKind::EmptyAccount); },
         {1, "", "Error: Custom { kind: Other, error: \"empty appdata\" }\n"}},
        {"out of memory", []() -> Outcome { throw std::bad_alloc(); }, {1, "", out_of_memory}},
        {"a size no container can hold",
         []() -> Outcome { throw std::length_error("vector::reserve"); },
         {1, "", out_of_memory}},
        {"out of memory after a line",
         []() -> Outcome {
             (void)print_line("first");
             throw std::bad_alloc();
         },
         {1, "first\n", out_of_memory}},
        {"a library's exception, quoting outside text",
         []() -> Outcome { throw std::runtime_error("unexpected \"\x1B[2J\""); },
         {1, "", "Error: unexpected \"\\x1B[2J\"\n"}},
        {"something that is no exception",
         []() -> Outcome { throw 42; },
         {1, "", "Error: Custom { kind: Other, error: \"unknown exception\" }\n"}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since all cases fail at the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(finish_with(c.command), c.ending);
    }
}

TEST(FrontEnd, ARunEndedByTheParserKeepsItsStatus) {
    testing::internal::CaptureStderr();
    // With no command to run, the parser's status is passed on unchanged, whether 2 or 0, and no
    // report is added.
    EXPECT_EQ(finish_run(ParseOutcome{nullptr, 2}), 2);
    EXPECT_EQ(finish_run(ParseOutcome{nullptr, 0}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FailureReport, QuotesBackslashesAndControlCharactersEachOneWay) {
    struct Case {
        Failure failure;
        std::string described;
    };
    const std::vector<Case> cases = {
        {Failure(FailureKind::Other, "empty appdata"),
         R"(Custom { kind: Other, error: "empty appdata" })"},
        {Failure(FailureKind::InvalidData, R"(say "hi" \ now)"),
         R"(Custom { kind: InvalidData, error: "say \"hi\" \\ now" })"},
        {Failure(FailureKind::Other, "invalid address \"\x1B[2J\xC2\x9B\""),
         R"(Custom { kind: Other, error: "invalid address \"\x1B[2J\u009B\"" })"},
        {Failure(FailureKind::Unreadable, "coin map: invalid order \"\x1B[2J\" in a\\b"),
         R"(coin map: invalid order "\x1B[2J" in a\\b)"},
        {platform::errno_failure(2), "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.failure), c.described);
}

}  // namespace
}  // namespace tamzo::cli
