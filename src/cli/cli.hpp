#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

// The parsed command line: which leaf command was chosen, with that leaf's values.
namespace tamzo::cli {

struct Account {
    struct Password {
        bool new_ = false;  // --new (a C++ keyword, hence the underscore)
        bool change = false;
    };
    struct New {
        bool random = false;
        bool existing = false;
    };
    struct Seed {};
    struct Drop {};
    std::variant<Password, New, Seed, Drop> command;
};

struct Wallet {
    struct List {};
    struct More {
        uint64_t count = 10;
    };
    struct Private {
        std::string wallet;
    };
    std::variant<List, More, Private> command;
};

struct Api {
    struct Balance {
        std::string wallet;
        bool coins = false;
        bool detailed = false;
        std::optional<char32_t> unit;
    };
    struct Send {
        std::string wallet;
        std::string address;
        std::string coin;
        std::optional<std::string> fee;
    };
    struct Split {
        std::string wallet;
        std::string coin;
        std::optional<std::string> fee;
    };
    struct Merge {
        std::string wallet;
        std::string coin;
        std::optional<std::string> fee;
    };
    std::variant<Balance, Send, Split, Merge> command;
};

struct Mining {
    std::string wallet;
    std::optional<std::string> address;
    std::string fee;
    uint64_t threads = 1;
};

struct Node {
    struct List {};
    struct Add {
        std::string node;
    };
    struct Remove {
        std::string node;
    };
    struct Move {
        std::string node;
        uint64_t pos = 0;
    };
    struct Default {};
    struct Fetch {
        std::optional<std::string> node;
    };
    std::variant<List, Add, Remove, Move, Default, Fetch> command;
};

struct Tool {
    struct GenKey {};
    struct GenPair {};
    struct GetPublic {
        std::string key;
    };
    struct GenSeed {};
    struct GenWallets {
        std::string seed;
        uint64_t count = 10;
        uint64_t offset = 0;
    };
    struct Hash {
        std::vector<std::string> msg;
    };
    struct BuildSignature {
        std::string msg;
        std::string key;
    };
    struct ExtractPublic {
        std::string msg;
        std::string signature;
    };
    std::variant<GenKey, GenPair, GetPublic, GenSeed, GenWallets, Hash, BuildSignature,
                 ExtractPublic>
        command;
};

using Cli = std::variant<Account, Wallet, Api, Mining, Node, Tool>;

// The outcome of parsing: a command to run, or the exit status of a run that ends in the parser
// (help, version, usage errors), whose text the parser has already printed.
struct ParseOutcome {
    std::optional<Cli> cli;
    int exit_status = 0;
};

[[nodiscard]] ParseOutcome parse(int argc, const char* const* argv);

// Hands `visit` the very tree that parse() matches a command line against, so that the man page
// and the shell completions made from it at build time cannot drift from the parser.
void visit_command_tree(const std::function<void(const CLI::App&)>& visit);

}  // namespace tamzo::cli
