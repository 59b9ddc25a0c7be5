// The front end: parses the line, runs the chosen command and turns its outcome into output and
// an exit status.
#include <iostream>

#include "src/base/failure.hpp"
#include "src/base/output.hpp"
#include "src/cli/cli.hpp"

int main(int argc, char** argv) {
    using namespace tamzo;
    cli::ParseOutcome parsed = cli::parse(argc, argv);
    if (!parsed.command)
        return parsed.exit_status;
    Status status = parsed.command();
    std::cout.flush();
    if (status)
        return 0;
    if (status.error().is_refusal()) {
        print_line(status.error().message());
        return 0;
    }
    report_failure(status.error());
    return 1;
}
