#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

// Man pages and shell completions written from a CLI11 command tree, so that what they list is
// what the parser accepts.
namespace tamzo::docs {

// What a completion may offer for an option's value: a named set of words, a path, or nothing.
struct ValueChoices {
    std::string set;  // the name under which `words` are kept in the generated script
    std::vector<std::string> words;
    bool files = false;
};

struct OptionDoc {
    std::vector<std::string> names;  // "-w", "--wallet"
    std::string value_name;          // empty for a flag
    std::string help;
    std::string default_value;
    bool required = false;
    bool repeatable = false;
    // Options of a group of which exactly one must be given (this one among them).
    std::vector<std::string> exactly_one_of;
    ValueChoices choices;
};

struct CommandDoc {
    std::string name;
    std::string about;
    std::vector<OptionDoc> options;
    std::vector<CommandDoc> commands;
    // `help [SUBCOMMAND]...`: its commands are copies of its siblings, without options.
    bool is_help = false;
};

using ChoicesFor = std::function<ValueChoices(const std::string& value_name)>;

[[nodiscard]] CommandDoc describe(const CLI::App& app, const ChoicesFor& choices_for);

[[nodiscard]] std::string bash_completion(const std::string& program, const CommandDoc& root);
[[nodiscard]] std::string zsh_completion(const std::string& program, const CommandDoc& root);
[[nodiscard]] std::string fish_completion(const std::string& program, const CommandDoc& root);

// The page template is roff written by hand; its lines "@OPTIONS@" and "@COMMANDS@" become the
// root's options and the reference of every command, "@VERSION@" and "@DATE@" are replaced.
[[nodiscard]] std::string man_page(const CommandDoc& root, std::string_view page_template,
                                   const std::string& version, const std::string& date);

// The command-line front end of a generator: `PROGRAM-docs TEMPLATE DATE OUT-DIR` writes
// PROGRAM.1, PROGRAM.bash, _PROGRAM and PROGRAM.fish.
int generate(int argc, char** argv, const std::string& program, const CommandDoc& root,
             const std::string& version);

}  // namespace tamzo::docs
