// cli/: the command line. table.cpp holds one row per command; this file turns the rows into
// the parser's tree, matches a line against it and hands back the chosen handler.
#include "src/cli/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "core/text.hpp"
#include "src/base/output.hpp"

namespace tamzo::cli {

namespace {

// Set by the build from project().
constexpr const char* kVersion = TAMZO_VERSION;

const CLI::Validator kUnsigned(
    [](std::string& text) -> std::string {
        return parse_u64_decimal(text)
                   ? ""
                   : "invalid value '" + text + "': an unsigned integer is expected";
    },
    "", "UNSIGNED");

const CLI::Validator kCharacter(
    [](std::string& text) -> std::string {
        auto cp = first_code_point(text);
        return cp && cp->length == text.size()
                   ? ""
                   : "invalid value '" + text + "': exactly one character is expected";
    },
    "", "CHARACTER");

CLI::Option* add_number(CLI::App& app, const std::string& names, uint64_t& target,
                        const std::string& value_name, const std::string& help) {
    return app
        .add_option_function<std::string>(
            names, [&target](const std::string& value) { target = *parse_u64_decimal(value); },
            help)
        ->type_name(value_name)
        ->check(kUnsigned);
}

}  // namespace

void Options::text(const std::string& names, std::string& target, const std::string& value_name,
                   const std::string& help) {
    app_.add_option(names, target, help)->type_name(value_name)->required();
}

void Options::optional_text(const std::string& names, std::optional<std::string>& target,
                            const std::string& value_name, const std::string& help) {
    app_.add_option_function<std::string>(
            names, [&target](const std::string& value) { target = value; }, help)
        ->type_name(value_name);
}

void Options::texts(const std::string& names, std::vector<std::string>& target,
                    const std::string& value_name, const std::string& help) {
    app_.add_option(names, target, help)->type_name(value_name)->allow_extra_args(false);
}

void Options::character(const std::string& names, std::optional<char32_t>& target,
                        const std::string& value_name, const std::string& help) {
    // The check runs before the value is taken, so the text holds exactly one character here.
    app_.add_option_function<std::string>(
            names, [&target](const std::string& value) { target = first_code_point(value)->value; },
            help)
        ->type_name(value_name)
        ->check(kCharacter);
}

void Options::number(const std::string& names, uint64_t& target, const std::string& value_name,
                     const std::string& help) {
    add_number(app_, names, target, value_name, help)->default_str(std::to_string(target));
}

void Options::required_number(const std::string& names, uint64_t& target,
                              const std::string& value_name, const std::string& help) {
    add_number(app_, names, target, value_name, help)->required();
}

void Options::flag(const std::string& names, bool& target, const std::string& help) {
    app_.add_flag(names, target, help);
}

void Options::one_of(const std::string& name, std::initializer_list<Flag> flags) {
    CLI::Option_group* group = app_.add_option_group(name);
    for (const Flag& f : flags)
        group->add_flag(f.names, f.target, f.help);
    group->require_option(1);
}

namespace {

// The tree that the tables describe, built afresh for each parse: the options' values live in
// the handlers' bound arguments.
class CommandTree {
  public:
    explicit CommandTree(const char* program_name);

    ParseOutcome parse(int argc, const char* const* argv);
    const CLI::App& root() const { return root_; }

  private:
    CLI::App* group_app(std::string_view name);
    std::optional<int> answer_help(int argc, const char* const* argv);
    int print_answer(const CLI::Error& request);

    struct Leaf {
        CLI::App* app;
        BoundCommand command;
    };
    CLI::App root_;
    std::vector<Leaf> leaves_;
    // The root and the groups, in the order they were made.
    std::vector<CLI::App*> groups_;
};

std::string help_text(const CLI::App* app) {
    std::string path = app->get_name();
    for (const CLI::App* p = app->get_parent(); p != nullptr; p = p->get_parent()) {
        path = p->get_name() + " " + path;
    }
    return app->get_formatter()->make_help(app, path, CLI::AppFormatMode::Normal);
}

// The parser's messages quote the command line (an unexpected argument, an invalid value); they
// are shown the way every outside text is.
std::string shown_parse_error(const CLI::App* app, const CLI::Error& error) {
    const std::string what = error.what();
    const std::string message = CLI::FailureMessage::simple(app, error);
    // What follows the error itself is the parser's own hint to ask for help.
    const std::string hint = message.starts_with(what) ? message.substr(what.size()) : "\n";
    return escape_for_display(what) + hint;
}

CommandTree::CommandTree(const char* program_name)
    // The usage lines name the program as it was invoked.
    : root_("CLI tool for Tamzo network access and coin mining.",
            escape_for_display(program_name)) {
    root_.set_version_flag("-V,--version", std::string("tamzo-client ") + kVersion);
    root_.failure_message(shown_parse_error);
    groups_.push_back(&root_);
    // A group's subcommands list in table order, the group itself where its first row stands.
    for (const Command& row : command_table()) {
        CLI::App* parent = row.group.empty() ? &root_ : group_app(row.group);
        CLI::App* app = parent->add_subcommand(std::string(row.name), std::string(row.help));
        Options options(*app);
        leaves_.push_back({app, row.bind(options)});
    }
    // Every command with subcommands also answers `help [SUBCOMMAND]...`.
    for (CLI::App* g : groups_) {
        g->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    }
}

CLI::App* CommandTree::group_app(std::string_view name) {
    for (CLI::App* g : groups_) {
        if (g != &root_ && g->get_name() == name)
            return g;
    }
    const auto& groups = group_table();
    auto found =
        std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == name; });
    CLI::App* app = root_.add_subcommand(std::string(name), std::string(found->help));
    groups_.push_back(app);
    return app;
}

// `help [SUBCOMMAND]...` right after a group's name: the help of the named command, or of the
// group itself. Answered before the parser runs, so that the names are never taken as commands.
std::optional<int> CommandTree::answer_help(int argc, const char* const* argv) {
    CLI::App* group = &root_;
    int i = 1;
    for (; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "help")
            break;
        auto it = std::find_if(groups_.begin(), groups_.end(), [&](const CLI::App* g) {
            return g->get_parent() == group && g->get_name() == word;
        });
        if (it == groups_.end())
            return std::nullopt;
        group = *it;
    }
    if (i == argc)
        return std::nullopt;
    CLI::App* target = group;
    for (++i; i < argc; ++i) {
        std::string name = argv[i];
        CLI::App* next = nullptr;
        for (CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == name && name != "help")
                next = sub;
        }
        if (next == nullptr) {
            std::cerr << "error: unrecognized subcommand '" << escape_for_display(name) << "'\n";
            return 2;
        }
        target = next;
    }
    (void)print_text(help_text(target));
    return 0;
}

// Help and version go out through the program's own writer, which keeps a failed write for the
// exit status.
int CommandTree::print_answer(const CLI::Error& request) {
    std::ostringstream text;
    const int status = root_.exit(request, text);
    (void)print_text(text.str());
    return status == 0 ? 0 : 2;
}

ParseOutcome CommandTree::parse(int argc, const char* const* argv) {
    if (argc <= 1) {
        std::cerr << help_text(&root_);
        return {nullptr, 2};
    }
    if (auto status = answer_help(argc, argv))
        return {nullptr, *status};
    try {
        root_.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return {nullptr, print_answer(e)};
    } catch (const CLI::CallForVersion& e) {
        return {nullptr, print_answer(e)};
    } catch (const CLI::ParseError& e) {
        root_.exit(e);
        return {nullptr, 2};
    }
    for (const Leaf& l : leaves_) {
        if (l.app->parsed())
            return {l.command, 0};
    }
    // A group named without one of its subcommands: its help, as a usage error.
    CLI::App* deepest = &root_;
    for (CLI::App* g : groups_) {
        if (g->parsed())
            deepest = g;
    }
    std::cerr << help_text(deepest);
    return {nullptr, 2};
}

}  // namespace

ParseOutcome parse(int argc, const char* const* argv) {
    CommandTree tree(argc > 0 ? argv[0] : "tamzo-client");
    return tree.parse(argc, argv);
}

void visit_command_tree(const std::function<void(const CLI::App&)>& visit) {
    CommandTree tree("tamzo-client");
    visit(tree.root());
}

}  // namespace tamzo::cli
