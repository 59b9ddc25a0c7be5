/*
 * Turns a CLI11 command tree into a man page and completion scripts for bash, zsh and fish.
 * describe copies the tree into plain CommandDoc and OptionDoc values, and the generators read
 * only those. They visit the commands through walk, which supplies the path of names below the
 * root, and build their lookup keys or function names from that path. An empty value_name marks a
 * flag throughout. generate ties it together: it reads the page template and writes the four
 * files.
 */
#include "packaging/cli_docs.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace tamzo::docs {

namespace {

OptionDoc describe_option(const CLI::Option& option, const ChoicesFor& choices_for) {
    OptionDoc doc;
    for (const std::string& s : option.get_snames())
        doc.names.push_back("-" + s);
    for (const std::string& l : option.get_lnames())
        doc.names.push_back("--" + l);
    // A flag has type size 0 in CLI11. Its value_name then stays empty, which the generators take
    // to mean that no value follows.
    if (option.get_type_size() != 0) {
        doc.value_name = option.get_type_name();
        doc.choices = choices_for(doc.value_name);
    }
    doc.help = option.get_description();
    doc.default_value = option.get_default_str();
    doc.required = option.get_required();
    doc.repeatable = option.get_expected_max() > 1;
    return doc;
}

// The help command's arguments name commands of its parent group, at any depth.
std::vector<CommandDoc> help_targets(const std::vector<CommandDoc>& siblings) {
    std::vector<CommandDoc> targets;
    for (const CommandDoc& sibling : siblings) {
        // Relies on is_help being set already: describe finishes the nested groups first and marks
        // the current help command before calling here. Without the skip, help would be offered as
        // an argument of itself.
        if (sibling.is_help)
            continue;
        targets.push_back(
            CommandDoc{sibling.name, sibling.about, {}, help_targets(sibling.commands), false});
    }
    return targets;
}

// Every command with its path from the root, parents before children.
void walk(const CommandDoc& command, std::vector<std::string>& path,
          const std::function<void(const std::vector<std::string>&, const CommandDoc&)>& visit) {
    // The one path vector is shared by the whole walk and changes after the call, so a visitor
    // that wants to keep the path must copy it.
    visit(path, command);
    for (const CommandDoc& sub : command.commands) {
        path.push_back(sub.name);
        walk(sub, path, visit);
        path.pop_back();
    }
}

// The root is visited with an empty path, and its own name never enters the path. For a program
// tool with wallet and, below it, new, the paths are {}, {wallet} and {wallet, new}.
void walk(const CommandDoc& root,
          const std::function<void(const std::vector<std::string>&, const CommandDoc&)>& visit) {
    std::vector<std::string> path;
    walk(root, path, visit);
}

// An empty list gives an empty string, which is how the callers recognize the root's path. The
// separator depends on the text so far, so an empty first word would get none after it.
std::string join(const std::vector<std::string>& words, const std::string& separator) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty())
            out += separator;
        out += w;
    }
    return out;
}

// Shell words inside single quotes: a quote closes, is escaped and reopens.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // For example, it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Options that share a set name share one entry and the last one visited wins, so a set name must
// stand for the same words wherever it is used. The map's sorted keys keep the order of the
// generated sets stable.
std::map<std::string, std::vector<std::string>> word_sets(const CommandDoc& root) {
    std::map<std::string, std::vector<std::string>> sets;
    walk(root, [&](const std::vector<std::string>&, const CommandDoc& command) {
        for (const OptionDoc& option : command.options) {
            if (!option.choices.words.empty())
                sets[option.choices.set] = option.choices.words;
        }
    });
    return sets;
}

// Makes a name usable in shell functions and variables: my-tool becomes my_tool. Names that differ
// only in punctuation give the same identifier. The unsigned char parameter matters, since isalnum
// is undefined for negative values.
std::string identifier(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return text;
}

const char* kGeneratedNote = "Generated at build time from the program's command tree.";

}  // namespace

// Recurses through named subcommands, so nested groups are complete, their help commands included,
// before the parent's help command copies them.
CommandDoc describe(const CLI::App& app, const ChoicesFor& choices_for) {
    CommandDoc doc;
    doc.name = app.get_name();
    doc.about = app.get_description();
    for (const CLI::Option* option : app.get_options())
        doc.options.push_back(describe_option(*option, choices_for));
    // The filter asks for the subcommands that are defined; without one, CLI11 returns those met
    // while parsing a command line.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name().empty()) {
            // An option group: its options belong to this command. The group has a help flag
            // of its own, which the command line never reaches.
            std::vector<OptionDoc> group;
            std::vector<std::string> names;
            for (const CLI::Option* option : sub->get_options()) {
                if (option == sub->get_help_ptr())
                    continue;
                group.push_back(describe_option(*option, choices_for));
                names.insert(names.end(), group.back().names.begin(), group.back().names.end());
            }
            // A second loop, because names must first hold the spellings of the whole group: each
            // option of an exactly-one group carries the full list, its own names among them.
            for (OptionDoc& option : group) {
                if (sub->get_require_option_min() == 1 && sub->get_require_option_max() == 1)
                    option.exactly_one_of = names;
                doc.options.push_back(std::move(option));
            }
        } else {
            doc.commands.push_back(describe(*sub, choices_for));
        }
    }
    // Done after the loop above, when the list of siblings is complete.
    for (CommandDoc& sub : doc.commands) {
        if (sub.name == "help" && sub.commands.empty()) {
            // Must come before help_targets, which leaves out commands with this mark.
            sub.is_help = true;
            sub.commands = help_targets(doc.commands);
        }
    }
    return doc;
}

// Fills three tables in one walk: subcommands by command line, option names by command line, and
// the kind of value by command line and option. For a program tool, the option --name of wallet
// new is found under "tool wallet new|--name".
std::string bash_completion(const std::string& program, const CommandDoc& root) {
    std::ostringstream commands, options, values;
    walk(root, [&](const std::vector<std::string>& path, const CommandDoc& command) {
        // Keyed by the whole line of commands: bash has no empty key for the root.
        std::string key = join(path, " ");
        key = key.empty() ? program : program + " " + key;
        std::vector<std::string> names;
        for (const CommandDoc& sub : command.commands)
            names.push_back(sub.name);
        if (!names.empty())
            commands << "        [" << single_quoted(key) << "]=" << single_quoted(join(names, " "))
                     << "\n";
        // The list is reused, now for option names.
        names.clear();
        for (const OptionDoc& option : command.options) {
            for (const std::string& name : option.names) {
                names.push_back(name);
                // A flag gets no entry in values; that absence tells the script that the next word
                // isn't the flag's value.
                if (option.value_name.empty())
                    continue;
                // @file leads to file names in the script, a set name to the words stored under it
                // in sets, and an empty kind to no offer at all.
                std::string kind = option.choices.files ? "@file" : option.choices.set;
                values << "        [" << single_quoted(key + "|" + name)
                       << "]=" << single_quoted(kind) << "\n";
            }
        }
        if (!names.empty())
            options << "        [" << single_quoted(key) << "]=" << single_quoted(join(names, " "))
                    << "\n";
    });
    std::ostringstream sets;
    for (const auto& [name, words] : word_sets(root))
        sets << "        [" << single_quoted(name) << "]=" << single_quoted(join(words, " "))
             << "\n";

    std::string function = "_" + identifier(program);
    std::ostringstream out;
    // The script first rebuilds the command path from the words before the cursor, stepping over
    // the values of options: in "tool --color red wallet", red is skipped and the path becomes
    // "tool wallet". If the previous word is an option with a value, only its values are offered;
    // otherwise options are offered after a dash or where no subcommands exist, and subcommands
    // elsewhere. Colons are kept inside words by -n :, but readline still breaks there, so
    // __ltrim_colon_completions cuts the part already typed.
    out << "# bash completion for " << program << "\n# " << kGeneratedNote << "\n\n"
        << function << "()\n{\n"
        << "    local cur prev words cword split\n"
        << "    _init_completion -s -n : || return\n\n"
        << "    # Subcommands and options of each command, by its line of commands.\n"
        << "    local -A commands=(\n"
        << commands.str() << "    )\n"
        << "    local -A options=(\n"
        << options.str() << "    )\n"
        << "    # The options that take a value, with the set of words that may be offered for it\n"
        << "    # (\"@file\": a path; empty: nothing can be offered).\n"
        << "    local -A values=(\n"
        << values.str() << "    )\n"
        << "    local -A sets=(\n"
        << sets.str() << "    )\n\n"
        << "    local path=" << program << " word i\n"
        << "    for ((i = 1; i < cword; i++)); do\n"
        << "        word=${words[i]}\n"
        << "        if [[ -v values[\"$path|$word\"] ]]; then\n"
        << "            ((i++))\n"
        << "        elif [[ \" ${commands[$path]-} \" == *\" $word \"* ]]; then\n"
        << "            path+=\" $word\"\n"
        << "        fi\n"
        << "    done\n\n"
        << "    if [[ -v values[\"$path|$prev\"] ]]; then\n"
        << "        local kind=${values[\"$path|$prev\"]}\n"
        << "        if [[ $kind == @file ]]; then\n"
        << "            _filedir\n"
        << "        elif [[ -n $kind ]]; then\n"
        << "            COMPREPLY=($(compgen -W \"${sets[$kind]}\" -- \"$cur\"))\n"
        << "            __ltrim_colon_completions \"$cur\"\n"
        << "        fi\n"
        << "        return\n"
        << "    fi\n"
        << "    $split && return\n\n"
        << "    if [[ $cur == -* || -z ${commands[$path]-} ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"${options[$path]-}\" -- \"$cur\"))\n"
        << "    else\n"
        << "        COMPREPLY=($(compgen -W \"${commands[$path]}\" -- \"$cur\"))\n"
        << "    fi\n"
        << "} &&\n"
        << "    complete -F " << function << " " << program << "\n";
    return out.str();
}

namespace {

// Text inside the brackets or after the colons of an _arguments entry.
std::string zsh_entry_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Colons separate the fields of an entry and brackets enclose its help, so both need a
        // backslash, and so does the backslash itself. "host:port" becomes "host\:port".
        if (c == ':' || c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// An option -w, --wallet with the help "Wallet file" and a file value PATH gives '(-w
// --wallet)'{-w,--wallet}'[Wallet file]:PATH:_files'. The braces stay outside the quotes so that
// zsh expands them into one entry for each spelling.
std::string zsh_option_entries(const std::string& program, const OptionDoc& option) {
    // The names in parentheses are no longer offered once this option is on the line: its own
    // spellings, or those of the whole group when exactly one may be given.
    std::string excl =
        "(" + join(option.exactly_one_of.empty() ? option.names : option.exactly_one_of, " ") + ")";
    if (option.repeatable)
        excl = "*";
    // A single name goes without braces, as zsh doesn't expand a list of one.
    std::string names =
        option.names.size() == 1 ? option.names[0] : "{" + join(option.names, ",") + "}";
    std::string text = option.help.empty() ? option.value_name : option.help;
    std::string entry = "[" + zsh_entry_text(text) + "]";
    if (!option.value_name.empty()) {
        std::string action;
        if (option.choices.files)
            action = "_files";
        else if (!option.choices.words.empty())
            action = "_" + identifier(program) + "_set_" + identifier(option.choices.set);
        entry += ":" + zsh_entry_text(option.value_name) + ":" + action;
    }
    // Set last so that it overrides the choices above: after help or version, neither options nor
    // arguments are offered. The names must match in this order.
    if (option.names == std::vector<std::string>{"-h", "--help"} ||
        option.names == std::vector<std::string>{"-V", "--version"})
        excl = "(- *)";
    return single_quoted(excl) + names + single_quoted(entry);
}

}  // namespace

// Writes one function for each word set and one for each command. Set functions join with "_set_"
// and command functions with a double underscore, such as _tool_set_color and _tool__wallet__new.
std::string zsh_completion(const std::string& program, const CommandDoc& root) {
    std::string base = "_" + identifier(program);
    std::ostringstream out;
    // The #compdef tag must be the first line, because compinit looks for it there.
    out << "#compdef " << program << "\n# " << kGeneratedNote << "\n\n";
    for (const auto& [name, words] : word_sets(root)) {
        out << base << "_set_" << identifier(name) << "() {\n    local -a words=(";
        for (const std::string& w : words)
            out << " " << single_quoted(w);
        out << " )\n    compadd -a words\n}\n\n";
    }
    walk(root, [&](const std::vector<std::string>& path, const CommandDoc& command) {
        // Must give the same name that the parent's case branch builds below from its own function
        // name and the subcommand's.
        std::string function = base;
        for (const std::string& p : path)
            function += "__" + identifier(p);
        out << function << "() {\n";
        std::vector<std::string> entries;
        for (const OptionDoc& option : command.options)
            entries.push_back(zsh_option_entries(program, option));
        if (command.commands.empty()) {
            // Reached by the leaf copies under help, which carry no options.
            if (entries.empty()) {
                out << "    _message 'no more arguments'\n}\n\n";
                return;
            }
            out << "    _arguments -s \\\n";
            // No backslash after the last entry, or the closing brace would be joined to the
            // command.
            for (size_t i = 0; i < entries.size(); ++i)
                out << "        " << entries[i] << (i + 1 < entries.size() ? " \\\n" : "\n");
            out << "}\n\n";
            return;
        }
        // curcontext is made local because _arguments -C changes it, and state because the ->
        // actions below set it.
        out << "    local curcontext=\"$curcontext\" state line\n"
            << "    local -a commands=(\n";
        for (const CommandDoc& sub : command.commands)
            out << "        " << single_quoted(sub.name + ":" + sub.about) << "\n";
        out << "    )\n    _arguments -C \\\n";
        // Here even the last entry continues its line, since the two argument entries follow.
        for (const std::string& entry : entries)
            out << "        " << entry << " \\\n";
        // The first argument is the subcommand. The double colon in '*::' narrows words to the
        // remaining arguments, so $words[1] is the subcommand and its function sees a line that
        // begins with its own name.
        out << "        '1: :->command' \\\n"
            << "        '*:: :->argument' && return\n"
            << "    case $state in\n"
            << "        command) _describe -t commands 'command' commands ;;\n"
            << "        argument)\n"
            << "            case $words[1] in\n";
        for (const CommandDoc& sub : command.commands)
            out << "                " << sub.name << ") " << function << "__"
                << identifier(sub.name) << " ;;\n";
        out << "            esac\n"
            << "            ;;\n"
            << "    esac\n"
            << "}\n\n";
    });
    // Autoloaded from its file, the function bears the file's name; sourced, it only registers.
    out << "if [ \"$funcstack[1]\" = \"_" << program << "\" ]; then\n"
        << "    " << base << " \"$@\"\n"
        << "else\n"
        << "    compdef " << base << " " << program << "\n"
        << "fi\n";
    return out.str();
}

// Keys hold the path without the program name, unlike in bash: a root subcommand wallet is
// "|wallet" and its subcommand new is "wallet|new". The entries are collected during the walk but
// written last, after the tables and functions that their conditions use.
std::string fish_completion(const std::string& program, const CommandDoc& root) {
    std::string base = "__" + identifier(program);
    std::vector<std::string> command_keys, valued_keys;
    std::ostringstream completions;
    walk(root, [&](const std::vector<std::string>& path, const CommandDoc& command) {
        std::string key = join(path, " ");
        // Command names hold no quotes, so the path can sit in single quotes inside double ones.
        std::string condition = "\"" + base + "_at '" + key + "'\"";
        for (const CommandDoc& sub : command.commands) {
            command_keys.push_back(key + "|" + sub.name);
            completions << "complete -c " << program << " -n " << condition << " -a "
                        << single_quoted(sub.name) << " -d " << single_quoted(sub.about) << "\n";
        }
        for (const OptionDoc& option : command.options) {
            completions << "complete -c " << program << " -n " << condition;
            // complete takes names without dashes, with -l for long and -s for short ones. Each
            // spelling of an option with a value is recorded, so the script can skip the value
            // after either form.
            for (const std::string& name : option.names) {
                if (name.starts_with("--"))
                    completions << " -l " << name.substr(2);
                else
                    completions << " -s " << name.substr(1);
                if (!option.value_name.empty())
                    valued_keys.push_back(key + "|" + name);
            }
            if (!option.value_name.empty()) {
                // -F brings file names back despite the general -f in the script, and -x requires
                // a value while keeping files out. The printf sits in single quotes so that fish
                // runs it at completion time, one word a line, and not when the script is loaded.
                if (option.choices.files)
                    completions << " -r -F";
                else if (!option.choices.words.empty())
                    completions << " -x -a "
                                << single_quoted("(printf '%s\\n' $" + base + "_set_" +
                                                 identifier(option.choices.set) + ")");
                else
                    completions << " -x";
            }
            std::string text = option.help.empty() ? option.value_name : option.help;
            completions << " -d " << single_quoted(text) << "\n";
        }
    });

    std::ostringstream out;
    out << "# fish completion for " << program << "\n# " << kGeneratedNote << "\n\n";
    out << "set -g " << base << "_commands";
    for (const std::string& k : command_keys)
        out << " " << single_quoted(k);
    out << "\nset -g " << base << "_valued";
    for (const std::string& k : valued_keys)
        out << " " << single_quoted(k);
    out << "\n";
    for (const auto& [name, words] : word_sets(root)) {
        out << "set -g " << base << "_set_" << identifier(name);
        for (const std::string& w : words)
            out << " " << single_quoted(w);
        out << "\n";
    }
    // For "tool --color red wallet", "|--color" is in the valued list, so red is skipped;
    // "|wallet" is in the commands list, so the path becomes "wallet". The trim removes the space
    // left by the empty starting path. An entry is offered only when its own path equals this one
    // exactly.
    out << "\n# The path of commands on the line so far, skipping options and their values.\n"
        << "function " << base << "_path\n"
        << "    set -l path ''\n"
        << "    set -l skip 0\n"
        << "    for token in (commandline -opc)[2..-1]\n"
        << "        if test $skip -eq 1\n"
        << "            set skip 0\n"
        << "        else if contains -- \"$path|$token\" $" << base << "_valued\n"
        << "            set skip 1\n"
        << "        else if contains -- \"$path|$token\" $" << base << "_commands\n"
        << "            set path (string trim -- \"$path $token\")\n"
        << "        end\n"
        << "    end\n"
        << "    echo $path\n"
        << "end\n\n"
        << "function " << base << "_at\n"
        << "    set -l path (" << base << "_path)\n"
        << "    test \"$path\" = \"$argv[1]\"\n"
        << "end\n\n"
        << "complete -c " << program << " -f\n"
        << completions.str();
    return out.str();
}

namespace {

// Text set in roff: backslashes as \e, hyphens as minus signs so that options copied from the
// page work, and a leading dot or quote kept from being read as a request.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // \& has no width, but the line no longer begins with the control character. Looking at the
    // converted text is enough, as the loop leaves dots and quotes unchanged.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// After .TP, roff takes the next line as the tag and what follows as the indented body, so the
// names must stay on one line.
std::string roff_options(const std::vector<OptionDoc>& options) {
    std::ostringstream out;
    for (const OptionDoc& option : options) {
        out << ".TP\n";
        std::vector<std::string> names;
        for (const std::string& name : option.names)
            names.push_back("\\fB" + roff(name) + "\\fR");
        out << join(names, ", ");
        if (!option.value_name.empty())
            out << " \\fI" << roff(option.value_name) << "\\fR";
        out << "\n";
        std::string text = option.help;
        if (!text.empty() && text.back() != '.')
            text += ".";
        if (option.required)
            text += " Required.";
        if (!option.exactly_one_of.empty()) {
            // Only the long spellings are listed, so that an option with two names appears once:
            // -a, --all, -o, --one gives "--all, --one".
            std::vector<std::string> longs;
            for (const std::string& name : option.exactly_one_of) {
                if (name.starts_with("--"))
                    longs.push_back(name);
            }
            text += " Exactly one of " + join(longs, ", ") + " is required.";
        }
        if (option.repeatable)
            text += " May be given more than once.";
        if (!option.default_value.empty())
            text += " Default: " + option.default_value + ".";
        // The added sentences begin with a space. With no help text that space would come first,
        // and roff breaks the line at a leading space; " Required." becomes "Required."
        if (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
        // Escaped only now, so that defaults and option names in the added sentences are covered
        // too.
        out << roff(text) << "\n";
    }
    return out.str();
}

std::string roff_commands(const CommandDoc& root) {
    std::ostringstream out;
    walk(root, [&](const std::vector<std::string>& path, const CommandDoc& command) {
        // The help commands only name the commands listed here.
        if (path.empty() || std::ranges::find(path, "help") != path.end())
            return;
        out << ".SS \"" << roff(root.name + " " + join(path, " ")) << "\"\n";
        std::string about = command.about;
        if (!about.empty() && about.back() != '.')
            about += ".";
        out << roff(about) << "\n";
        // The help flag is left out for each command here; the root's own list, written by
        // man_page, keeps it.
        std::vector<OptionDoc> own;
        for (const OptionDoc& option : command.options) {
            if (option.names != std::vector<std::string>{"-h", "--help"})
                own.push_back(option);
        }
        out << roff_options(own);
    });
    return out.str();
}

// The search resumes behind the inserted text, so a replacement that contains the marker doesn't
// loop. The marker must not be empty.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, so that a failure while flushing the buffer is noticed as well.
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

std::string man_page(const CommandDoc& root, std::string_view page_template,
                     const std::string& version, const std::string& date) {
    std::string page;
    std::istringstream lines{std::string(page_template)};
    // A marker must fill its line exactly to be expanded. getline drops the line end, so one is
    // added back, also after a last line that had none.
    for (std::string line; std::getline(lines, line);) {
        if (line == "@OPTIONS@")
            page += roff_options(root.options);
        else if (line == "@COMMANDS@")
            page += roff_commands(root);
        else
            page += line + "\n";
    }
    // Runs after the expansion, so these markers are also replaced inside text that came from the
    // command tree.
    replace_all(page, "@VERSION@", version);
    replace_all(page, "@DATE@", date);
    return page;
}

// Returns 0 on success, 1 when the template can't be read or a file can't be written, and 2 for a
// wrong number of arguments.
int generate(int argc, char** argv, const std::string& program, const CommandDoc& root,
             const std::string& version) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " TEMPLATE DATE OUT-DIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. Reading through
    // buffer iterators doesn't set the stream's end flag, so the check below reflects whether the
    // file opened.
    std::string page_template((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::filesystem::path dir = argv[3];
    bool ok = write_file(dir / (program + ".1"), man_page(root, page_template, version, argv[2]));
    // ok stands on the right of && so that the file is written even after an earlier one failed;
    // the failure still reaches the return value.
    ok = write_file(dir / (program + ".bash"), bash_completion(program, root)) && ok;
    // The name must be an underscore and the program's name, as the end of the zsh script compares
    // its running function with it.
    ok = write_file(dir / ("_" + program), zsh_completion(program, root)) && ok;
    ok = write_file(dir / (program + ".fish"), fish_completion(program, root)) && ok;
    return ok ? 0 : 1;
}

}  // namespace tamzo::docs
