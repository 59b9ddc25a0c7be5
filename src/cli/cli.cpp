#include "src/cli/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>

#include "core/text.hpp"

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

// The whole command tree, built once in one place. Each leaf knows how to turn its parsed
// values into the `Cli` record; handlers live in the command groups' own files.
class CommandTree {
  public:
    explicit CommandTree(const char* program_name);

    ParseOutcome parse(int argc, const char* const* argv);
    const CLI::App& root() const { return root_; }

  private:
    using Maker = std::function<Cli()>;

    CLI::App* group(CLI::App* parent, const std::string& name, const std::string& about);
    void leaf(CLI::App* app, Maker make) { leaves_.push_back({app, std::move(make)}); }

    static CLI::Option* text(CLI::App* app, const std::string& names, std::string& target,
                             const std::string& value_name, const std::string& help) {
        return app->add_option(names, target, help)->type_name(value_name)->required();
    }
    static CLI::Option* optional_text(CLI::App* app, const std::string& names,
                                      std::optional<std::string>& target,
                                      const std::string& value_name, const std::string& help) {
        return app
            ->add_option_function<std::string>(
                names, [&target](const std::string& value) { target = value; }, help)
            ->type_name(value_name);
    }
    static CLI::Option* unsigned_value(CLI::App* app, const std::string& names, uint64_t& target,
                                       const std::string& value_name, const std::string& help) {
        return app
            ->add_option_function<std::string>(
                names, [&target](const std::string& value) { target = *parse_u64_decimal(value); },
                help)
            ->type_name(value_name)
            ->check(kUnsigned);
    }
    static CLI::Option* with_default(CLI::Option* option, uint64_t value) {
        return option->default_str(std::to_string(value));
    }

    void build_account(CLI::App* root);
    void build_wallet(CLI::App* root);
    void build_api(CLI::App* root);
    void build_mining(CLI::App* root);
    void build_node(CLI::App* root);
    void build_tool(CLI::App* root);

    std::optional<int> answer_help(int argc, const char* const* argv);

    struct Leaf {
        CLI::App* app;
        Maker make;
    };
    struct Group {
        CLI::App* app;
    };
    CLI::App root_;
    std::vector<Leaf> leaves_;
    std::vector<Group> groups_;
};

std::string help_text(const CLI::App* app) {
    std::string path = app->get_name();
    for (const CLI::App* p = app->get_parent(); p != nullptr; p = p->get_parent()) {
        path = p->get_name() + " " + path;
    }
    return app->get_formatter()->make_help(app, path, CLI::AppFormatMode::Normal);
}

CommandTree::CommandTree(const char* program_name)
    : root_("CLI tool for Tamzo network access and coin mining.", program_name) {
    root_.set_version_flag("-V,--version", std::string("tamzo-client ") + kVersion);
    groups_.push_back({&root_});
    build_account(&root_);
    build_wallet(&root_);
    build_api(&root_);
    build_mining(&root_);
    build_node(&root_);
    build_tool(&root_);
    // Every command with subcommands also answers `help [SUBCOMMAND]...`.
    for (const Group& g : groups_) {
        g.app->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    }
}

CLI::App* CommandTree::group(CLI::App* parent, const std::string& name, const std::string& about) {
    CLI::App* app = parent->add_subcommand(name, about);
    groups_.push_back({app});
    return app;
}

void CommandTree::build_account(CLI::App* root) {
    CLI::App* account = group(root, "account", "Basic account management");

    auto password = std::make_shared<Account::Password>();
    CLI::App* app = account->add_subcommand("password", "Password management");
    CLI::Option_group* action = app->add_option_group("AccountPasswordAction");
    action->add_flag("-n,--new", password->new_, "Create a new password");
    action->add_flag("-c,--change", password->change, "Change existing password");
    action->require_option(1);
    leaf(app, [password] { return Cli{Account{*password}}; });

    auto create = std::make_shared<Account::New>();
    app = account->add_subcommand("new", "Create a new account (random or from mnemonic)");
    action = app->add_option_group("AccountNewAction");
    action->add_flag("-r,--random", create->random, "Create a random account");
    action->add_flag("-e,--existing", create->existing,
                     "Create an account from mnemonic phrase (12 words)");
    action->require_option(1);
    leaf(app, [create] { return Cli{Account{*create}}; });

    leaf(account->add_subcommand("seed", "Show mnemonic phrase"),
         [] { return Cli{Account{Account::Seed{}}}; });
    leaf(account->add_subcommand("drop", "Drop all data"),
         [] { return Cli{Account{Account::Drop{}}}; });
}

void CommandTree::build_wallet(CLI::App* root) {
    CLI::App* wallet = group(root, "wallet", "Wallet operations");

    leaf(wallet->add_subcommand("list", "List available wallets"),
         [] { return Cli{Wallet{Wallet::List{}}}; });

    auto more = std::make_shared<Wallet::More>();
    CLI::App* app = wallet->add_subcommand("more", "Create more wallets");
    with_default(unsigned_value(app, "-c,--count", more->count, "COUNT", ""), 10);
    leaf(app, [more] { return Cli{Wallet{*more}}; });

    auto priv = std::make_shared<Wallet::Private>();
    app = wallet->add_subcommand("private", "Show wallet private key");
    text(app, "-w,--wallet", priv->wallet, "WALLET", "Wallet address (public key)");
    leaf(app, [priv] { return Cli{Wallet{*priv}}; });
}

void CommandTree::build_api(CLI::App* root) {
    CLI::App* api = group(root, "api", "Operations in the net");

    auto balance = std::make_shared<Api::Balance>();
    auto unit = std::make_shared<std::optional<std::string>>();
    CLI::App* app = api->add_subcommand("balance", "Show available balance and coins");
    text(app, "-w,--wallet", balance->wallet, "WALLET", "Wallet address");
    app->add_flag("-c,--coins", balance->coins, "Show coins map");
    app->add_flag("-d,--detailed", balance->detailed, "Show available coin numbers");
    optional_text(app, "-u,--unit", *unit, "UNIT", "Units of the balance (A, B, C, etc)")
        ->check(kCharacter);
    leaf(app, [balance, unit] {
        Api::Balance values = *balance;
        if (*unit)
            values.unit = first_code_point(**unit)->value;
        return Cli{Api{values}};
    });

    auto send = std::make_shared<Api::Send>();
    app = api->add_subcommand("send", "Send coin to address");
    text(app, "-w,--wallet", send->wallet, "WALLET", "Sender address (wallet from)");
    text(app, "-a,--address", send->address, "ADDRESS", "Receiver address (wallet to)");
    text(app, "-c,--coin", send->coin, "COIN", "Coin (symbol or number)");
    optional_text(app, "-f,--fee", send->fee, "FEE", "Fee coin (symbol or number)");
    leaf(app, [send] { return Cli{Api{*send}}; });

    auto split = std::make_shared<Api::Split>();
    app = api->add_subcommand("split", "Split coin");
    text(app, "-w,--wallet", split->wallet, "WALLET", "Wallet address");
    text(app, "-c,--coin", split->coin, "COIN", "Coin to split (symbol or number)");
    optional_text(app, "-f,--fee", split->fee, "FEE", "Fee coin (symbol or number)");
    leaf(app, [split] { return Cli{Api{*split}}; });

    auto merge = std::make_shared<Api::Merge>();
    app = api->add_subcommand("merge", "Merge coin");
    text(app, "-w,--wallet", merge->wallet, "WALLET", "Wallet address");
    text(app, "-c,--coin", merge->coin, "COIN", "Desirable coin to merge (symbol)");
    optional_text(app, "-f,--fee", merge->fee, "FEE", "Fee coin (symbol or number)");
    leaf(app, [merge] { return Cli{Api{*merge}}; });
}

void CommandTree::build_mining(CLI::App* root) {
    auto mining = std::make_shared<Mining>();
    CLI::App* app = root->add_subcommand("mining", "Run mining");
    text(app, "-w,--wallet", mining->wallet, "WALLET", "Wallet to sign new coins");
    optional_text(app, "-a,--address", mining->address, "ADDRESS", "Receiver wallet address");
    text(app, "-f,--fee", mining->fee, "FEE", "Fee coin (symbol)");
    with_default(
        unsigned_value(app, "-t,--threads", mining->threads, "THREADS", "Number of threads"), 1);
    leaf(app, [mining] { return Cli{*mining}; });
}

void CommandTree::build_node(CLI::App* root) {
    CLI::App* node = group(root, "node", "Node management");

    leaf(node->add_subcommand("list", "List URLs of known nodes"),
         [] { return Cli{Node{Node::List{}}}; });

    auto add = std::make_shared<Node::Add>();
    CLI::App* app = node->add_subcommand("add", "Add a URL of new node");
    text(app, "-n,--node", add->node, "NODE", "URL of the node");
    leaf(app, [add] { return Cli{Node{*add}}; });

    auto remove = std::make_shared<Node::Remove>();
    app = node->add_subcommand("remove", "Remove the node by url");
    text(app, "-n,--node", remove->node, "NODE", "URL of the node");
    leaf(app, [remove] { return Cli{Node{*remove}}; });

    auto move = std::make_shared<Node::Move>();
    app = node->add_subcommand("move", "Move the node to the position in the list");
    text(app, "-n,--node", move->node, "NODE", "URL of the node");
    unsigned_value(app, "-p,--pos", move->pos, "POS",
                   "Desirable position in the list (starting with 1)")
        ->required();
    leaf(app, [move] { return Cli{Node{*move}}; });

    leaf(node->add_subcommand("default", "Set node list to its default state"),
         [] { return Cli{Node{Node::Default{}}}; });

    auto fetch = std::make_shared<Node::Fetch>();
    app = node->add_subcommand(
        "fetch",
        "Fetch known nodes from the given node (or all ones if the node is not specified)");
    optional_text(app, "-n,--node", fetch->node, "NODE", "URL of the node");
    leaf(app, [fetch] { return Cli{Node{*fetch}}; });
}

void CommandTree::build_tool(CLI::App* root) {
    CLI::App* tool = group(root, "tool", "Special crypto functions for Tamzo protocol");

    leaf(tool->add_subcommand("gen-key", "Generate a new random key"),
         [] { return Cli{Tool{Tool::GenKey{}}}; });
    leaf(tool->add_subcommand("gen-pair", "Generate a new random public-key pair"),
         [] { return Cli{Tool{Tool::GenPair{}}}; });

    auto get_public = std::make_shared<Tool::GetPublic>();
    CLI::App* app = tool->add_subcommand("get-public", "Get public from private key");
    text(app, "-k,--key", get_public->key, "KEY", "Private key in HEX");
    leaf(app, [get_public] { return Cli{Tool{*get_public}}; });

    leaf(tool->add_subcommand("gen-seed", "Generate random mnemonic phrase (12 words)"),
         [] { return Cli{Tool{Tool::GenSeed{}}}; });

    auto wallets = std::make_shared<Tool::GenWallets>();
    app =
        tool->add_subcommand("gen-wallets", "Generate wallets (public-key pairs) from given seed");
    text(app, "-s,--seed", wallets->seed, "SEED", "12-word seed phrase (mnemonic)");
    with_default(unsigned_value(app, "-c,--count", wallets->count, "COUNT", ""), 10);
    with_default(unsigned_value(app, "-o,--offset", wallets->offset, "OFFSET", "Offset"), 0);
    leaf(app, [wallets] { return Cli{Tool{*wallets}}; });

    auto hash = std::make_shared<Tool::Hash>();
    app = tool->add_subcommand("hash", "Hash of the sequence of 256-bit messages (as HEX)");
    // One value per occurrence, kept in command-line order.
    app->add_option("-m,--msg", hash->msg, "256-bit messsage in HEX")
        ->type_name("MSG")
        ->allow_extra_args(false);
    leaf(app, [hash] { return Cli{Tool{*hash}}; });

    auto sign = std::make_shared<Tool::BuildSignature>();
    app = tool->add_subcommand("build-signature", "Build signature from 256-bit message");
    text(app, "-m,--msg", sign->msg, "MSG", "256-bit messsage in HEX");
    text(app, "-k,--key", sign->key, "KEY", "Private key in HEX");
    leaf(app, [sign] { return Cli{Tool{*sign}}; });

    auto extract = std::make_shared<Tool::ExtractPublic>();
    app =
        tool->add_subcommand("extract-public", "Extract public from message 256-bit and signature");
    text(app, "-m,--msg", extract->msg, "MSG", "256-bit messsage in HEX");
    text(app, "-s,--signature", extract->signature, "SIGNATURE", "Signature in HEX");
    leaf(app, [extract] { return Cli{Tool{*extract}}; });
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
        auto it = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) {
            return g.app->get_parent() == group && g.app->get_name() == word;
        });
        if (it == groups_.end())
            return std::nullopt;
        group = it->app;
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
            std::cerr << "error: unrecognized subcommand '" << name << "'\n";
            return 2;
        }
        target = next;
    }
    std::cout << help_text(target);
    return 0;
}

ParseOutcome CommandTree::parse(int argc, const char* const* argv) {
    if (argc <= 1) {
        std::cerr << help_text(&root_);
        return {std::nullopt, 2};
    }
    if (auto status = answer_help(argc, argv))
        return {std::nullopt, *status};
    try {
        root_.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return {std::nullopt, root_.exit(e) == 0 ? 0 : 2};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, root_.exit(e) == 0 ? 0 : 2};
    } catch (const CLI::ParseError& e) {
        root_.exit(e);
        return {std::nullopt, 2};
    }
    for (const Leaf& l : leaves_) {
        if (l.app->parsed())
            return {l.make(), 0};
    }
    // A group named without one of its subcommands: its help, as a usage error.
    CLI::App* deepest = &root_;
    for (const Group& g : groups_) {
        if (g.app->parsed())
            deepest = g.app;
    }
    std::cerr << help_text(deepest);
    return {std::nullopt, 2};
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
