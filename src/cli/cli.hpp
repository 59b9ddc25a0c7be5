#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/commands/outcome.hpp"

namespace CLI {
class App;
}

// The command line: a table with one row per command (cli/table.cpp), and the parser that
// matches a line against it and hands back the chosen command's handler, bound to its values.
namespace tamzo::cli {

// A command's handler together with the values its options were given.
using BoundCommand = std::function<Outcome()>;

// Declares one command's options, each bound to a member of the command's Args.
class Options {
  public:
    explicit Options(CLI::App& app) : app_(app) {}

    // A required text.
    void text(const std::string& names, std::string& target, const std::string& value_name,
              const std::string& help);
    void optional_text(const std::string& names, std::optional<std::string>& target,
                       const std::string& value_name, const std::string& help);
    // Any number of texts, one per occurrence, in command-line order.
    void texts(const std::string& names, std::vector<std::string>& target,
               const std::string& value_name, const std::string& help);
    // Exactly one character.
    void character(const std::string& names, std::optional<char32_t>& target,
                   const std::string& value_name, const std::string& help);
    // An unsigned decimal number. When it is not given the Args member keeps its value, which the
    // help shows as the default.
    void number(const std::string& names, uint64_t& target, const std::string& value_name,
                const std::string& help);
    void required_number(const std::string& names, uint64_t& target, const std::string& value_name,
                         const std::string& help);
    void flag(const std::string& names, bool& target, const std::string& help);

    struct Flag {
        std::string names;
        bool& target;
        std::string help;
    };
    // Flags of which exactly one must be given; `name` heads them in the usage error.
    void one_of(const std::string& name, std::initializer_list<Flag> flags);

  private:
    CLI::App& app_;
};

// One row of the command table.
struct Command {
    std::string_view group;  // empty for a command of its own at the top
    std::string_view name;
    std::string_view help;
    // Declares the options and returns the handler bound to the values they will be given.
    std::function<BoundCommand(Options&)> bind;
};

// A row for a command with options: `declare(options, args)` binds them to the members of
// `Args`, and the handler is called with the values parsed.
template <class Args, class Declare>
[[nodiscard]] Command command(std::string_view group, std::string_view name, std::string_view help,
                              Outcome (*handler)(const Args&), Declare declare) {
    return {group, name, help, [handler, declare](Options& options) -> BoundCommand {
                auto args = std::make_shared<Args>();
                declare(options, *args);
                return [handler, args] { return handler(*args); };
            }};
}

// A row for a command without options.
[[nodiscard]] inline Command command(std::string_view group, std::string_view name,
                                     std::string_view help, Outcome (*handler)()) {
    return {group, name, help, [handler](Options&) -> BoundCommand { return handler; }};
}

// A group of commands: its name and its help.
struct Group {
    std::string_view name;
    std::string_view help;
};

[[nodiscard]] const std::vector<Group>& group_table();
[[nodiscard]] const std::vector<Command>& command_table();

// The outcome of parsing: the command to run, or the exit status of a run that ends in the
// parser (help, version, usage errors), whose text the parser has already printed.
struct ParseOutcome {
    BoundCommand command;
    int exit_status = 0;
};

[[nodiscard]] ParseOutcome parse(int argc, const char* const* argv);

// Hands `visit` the very tree that parse() matches a command line against, so that the man page
// and the shell completions made from it at build time cannot drift from the parser.
void visit_command_tree(const std::function<void(const CLI::App&)>& visit);

}  // namespace tamzo::cli
