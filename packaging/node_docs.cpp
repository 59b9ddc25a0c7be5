// Writes tamzo-node's man page and its bash, zsh and fish completions from the options that
// parse its command line.
#include <CLI/CLI.hpp>

#include "node/options.hpp"
#include "packaging/cli_docs.hpp"

int main(int argc, char** argv) {
    CLI::App app;
    tamzo::node::Options options;
    tamzo::node::add_options(app, options);
    auto root = tamzo::docs::describe(app, [](const std::string& value_name) {
        return tamzo::docs::ValueChoices{"", {}, value_name == "FILE"};
    });
    return tamzo::docs::generate(argc, argv, "tamzo-node", root, TAMZO_VERSION);
}
