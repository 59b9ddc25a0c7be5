#include "src/cli/front_end.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

#include "src/base/output.hpp"

namespace tamzo::cli {

namespace {

// An exception that reached the top of a command is its failure like any other. On its way up
// the destructors have let go of the folder lock, given the terminal its mode back and removed
// an unfinished temp file, so nothing is left half-done.
Failure failure_of(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {  // a size that no container can hold
        return out_of_memory();
    } catch (const std::exception& e) {
        return Failure::passed_on(e.what());
    } catch (...) {
        return Failure::other("unknown exception");
    }
}

// Reporting needs memory too; when that is what ran out, a line fixed in advance still goes.
void report_thrown(std::exception_ptr thrown) noexcept {
    try {
        report_failure(failure_of(thrown));
    } catch (...) {
        constexpr std::string_view kLine = "Error: Cannot allocate memory (os error 12)\n";
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kLine.data(), kLine.size());
    }
}

int exit_status_of(const ParseOutcome& parsed) {
    Status status = parsed.command ? parsed.command() : Status{};
    if (!status && !status.error().is_refusal()) {
        // Its own failure is what the user needs to read; output lost on the way adds nothing.
        report_failure(status.error());
        (void)finish_standard_output();
        return 1;
    }
    if (!status)
        (void)print_line(status.error().message());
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
    occupy_closed_standard_descriptors();
    try {
        return finish_run(parse(argc, argv));
    } catch (...) {
        report_thrown(std::current_exception());
        return 1;
    }
}

}  // namespace tamzo::cli
