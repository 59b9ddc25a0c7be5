#include "src/cli/front_end.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/output.hpp"
#include "src/commands/words.hpp"
#include "src/platform/process.hpp"

namespace tamzo::cli {

namespace {

void report_failure(const Failure& failure) {
    report_line("Error: " + describe(failure));
}

// An exception that reached the top of a command is its failure like any other. On its way up
// the destructors have let go of the folder lock, given the terminal its mode back and removed
// an unfinished temp file, so nothing is left half-done.
Failure failure_of(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return platform::out_of_memory();
    } catch (const std::length_error&) {  // a size that no container can hold
        return platform::out_of_memory();
    } catch (const std::exception& e) {
        return Failure(FailureKind::Described, e.what());
    } catch (...) {
        return Failure(FailureKind::Other, "unknown exception");
    }
}

// Reporting needs memory too; when that is what ran out, a line fixed in advance still goes.
void report_thrown(std::exception_ptr thrown) noexcept {
    try {
        report_failure(failure_of(thrown));
    } catch (...) {
        platform::write_to_standard_error("Error: ");
        platform::write_to_standard_error(platform::out_of_memory_text());
        platform::write_to_standard_error("\n");
    }
}

int exit_status_of(const ParseOutcome& parsed) {
    const Outcome outcome = parsed.command ? parsed.command() : done();
    if (!outcome) {
        // Its own failure is what the user needs to read; output lost on the way adds nothing.
        report_failure(outcome.error());
        (void)finish_standard_output();
        return 1;
    }
    if (const Done& ended = *outcome; ended)
        (void)print_line(ended->line);
    if (auto output = finish_standard_output(); !output) {
        report_failure(output.error());
        return 1;
    }
    return parsed.command ? 0 : parsed.exit_status;
}

}  // namespace

int finish_run(const ParseOutcome& parsed) noexcept {
    try {
        return exit_status_of(parsed);
    } catch (...) {
        report_thrown(std::current_exception());
        return 1;
    }
}

int run_program(int argc, const char* const* argv) noexcept {
    platform::prepare_standard_streams();
    try {
        const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        return finish_run(parse(static_cast<int>(pointers.size()), pointers.data()));
    } catch (...) {
        report_thrown(std::current_exception());
        return 1;
    }
}

}  // namespace tamzo::cli
