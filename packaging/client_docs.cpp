// Writes tamzo-client's man page and its bash, zsh and fish completions from the command tree
// that parses its command line.
#include "core/coin.hpp"
#include "core/network.hpp"
#include "packaging/cli_docs.hpp"
#include "src/cli/cli.hpp"

namespace {

// Orders that coin_order can give, and so every symbol a coin or fee can be named by.
constexpr uint64_t kHighestOrder = 256;

tamzo::docs::ValueChoices choices_for(const std::string& value_name) {
    using tamzo::docs::ValueChoices;
    if (value_name == "FEE" || value_name == "COIN") {
        ValueChoices symbols{"symbols", {}, false};
        for (uint64_t order = 0; order <= kHighestOrder; ++order)
            symbols.words.push_back(tamzo::coin_symbol(order));
        return symbols;
    }
    if (value_name == "UNIT") {
        // A unit is a symbol's letter.
        ValueChoices units{"units", {}, false};
        for (uint64_t order = 0; order <= kHighestOrder; order += 10)
            units.words.push_back(tamzo::coin_symbol(order).substr(0, 1));
        return units;
    }
    if (value_name == "NODE")
        return ValueChoices{"nodes", tamzo::default_validators(), false};
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    tamzo::docs::CommandDoc root;
    tamzo::cli::visit_command_tree(
        [&](const CLI::App& app) { root = tamzo::docs::describe(app, choices_for); });
    return tamzo::docs::generate(argc, argv, "tamzo-client", root, TAMZO_VERSION);
}
