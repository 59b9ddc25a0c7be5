/*
 * Declares the node's flags on a CLI11 app and turns a command line into filled options or an exit
 * status. add_options binds flags to fields of the caller's Options, so that object must stay in
 * place until parsing is done. Values are checked during the parse, and a rejected one surfaces as
 * the exception that parse_command_line turns into a status.
 */
#include "node/options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <utility>

namespace tamzo::node {

namespace {

// Whole decimal numbers only: the stock number check would let "-1" wrap to the largest value.
const CLI::Validator kUnsigned(
    [](const std::string& text) -> std::string {
        // from_chars takes no sign or leading space for an unsigned type and reports overflow
        // through error. It stops at the first foreign character, so "12x" yields 12 and only the
        // end comparison rejects it.
        uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
            return "expected an unsigned decimal number, got \"" + text + "\"";
        }
        return {};
    },
    "");

}  // namespace

void add_options(CLI::App& app, Options& options) {
    app.description("Local Tamzo network node: one ledger served on every listening address.");
    app.set_version_flag("-V,--version", std::string("tamzo-node ") + TAMZO_VERSION);
    app.add_option("--listen", options.listen,
                   "Address to listen on, HOST:PORT (repeatable; port 0 picks a free port)")
        ->type_name("HOST:PORT");
    app.add_option("--state", options.state, "Ledger file, loaded at start, saved on change")
        ->type_name("FILE");
    // capture_default_str records the field's value at this moment, so a default must be set
    // before add_options runs.
    app.add_option("--min-order", options.min_order,
                   "Lowest order of a coin that enters the ledger")
        ->type_name("ORDER")
        ->check(kUnsigned)
        ->capture_default_str();
    app.add_option("--delay-ms", options.rehearsal.delay_ms, "Delay before every answer")
        ->type_name("MS")
        ->check(kUnsigned)
        ->capture_default_str();
    app.add_option("--fail-rate", options.rehearsal.fail_rate,
                   "Share of requests answered with status 500")
        ->type_name("RATE")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
}

ParseOutcome parse_command_line(int argc, char** argv) {
    CLI::App app;
    Options options;
    add_options(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; a rejected command line ends with 2, as the client's does.
        return {std::nullopt, app.exit(e) == 0 ? 0 : 2};
    }
    return {std::move(options), 0};
}

}  // namespace tamzo::node
