// Every command of the program, one row each. Adding a command is a row here and a handler (with
// its Args, when it has options) in its group's file under commands/.
#include "src/cli/cli.hpp"
#include "src/commands/account.hpp"
#include "src/commands/api.hpp"
#include "src/commands/mining.hpp"
#include "src/commands/node.hpp"
#include "src/commands/tool.hpp"
#include "src/commands/wallet.hpp"

namespace tamzo::cli {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Every group name used in a row of command_table() needs an entry here:
// CommandTree::group_app() looks the name up and reads the help from what it finds. The order of
// these entries does not shape the help; a group is listed where its first command row stands.
const std::vector<Group>& group_table() {
    static const std::vector<Group> groups = {
        {"account", "Basic account management"},
        {"wallet", "Wallet operations"},
        {"api", "Operations in the net"},
        {"node", "Node management"},
        {"tool", "Special crypto functions for Tamzo protocol"},
    };
    return groups;
}

namespace {

constexpr const char* kMessageHelp = "256-bit messsage in HEX";
constexpr const char* kFeeHelp = "Fee coin (symbol or number)";

// Shared by the rows whose handlers take a NodeArgs. The option keeps a reference to a.node; the
// Args object is made by command() and kept alive by the bound handler.
void declare_node(Options& o, NodeArgs& a) {
    o.text("-n,--node", a.node, "NODE", "URL of the node");
}

// Split and merge take the same options; only the coin's help differs.
auto declare_coin(const char* coin_help) {
    // The help pointer is captured by value because the lambda is stored in the static table and
    // runs long after declare_coin() has returned. It must point to text that lives as long, such
    // as a string literal.
    return [coin_help](Options& o, CoinArgs& a) {
        o.text("-w,--wallet", a.wallet, "WALLET", "Wallet address");
        o.text("-c,--coin", a.coin, "COIN", coin_help);
        // Without -f the member stays empty, so the handler can tell a missing fee from a given
        // one.
        o.optional_text("-f,--fee", a.fee, "FEE", kFeeHelp);
    };
}

}  // namespace

// Row order is the order of the help. A top-level row takes its own place among the groups, so
// `mining` is listed between `api` and `node`. Each CommandTree calls the bind of every row, not
// just of the chosen one, so a declare function should do nothing but declare options.
const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        command("account", "password", "Password management", manage_password,
                [](Options& o, PasswordArgs& a) {
                    // Exactly one of the two flags is set when the handler runs: `password` alone
                    // or `password -n -c` ends in the parser with status 2.
                    o.one_of("AccountPasswordAction",
                             {{"-n,--new", a.new_, "Create a new password"},
                              {"-c,--change", a.change, "Change existing password"}});
                }),
        command("account", "new", "Create a new account (random or from mnemonic)", create_account,
                [](Options& o, NewAccountArgs& a) {
                    // -e is a flag and takes no value, so the mnemonic phrase is not part of the
                    // command line.
                    o.one_of("AccountNewAction",
                             {{"-r,--random", a.random, "Create a random account"},
                              {"-e,--existing", a.existing,
                               "Create an account from mnemonic phrase (12 words)"}});
                }),
        command("account", "seed", "Show mnemonic phrase", show_phrase),
        command("account", "drop", "Drop all data", drop_account),

        command("wallet", "list", "List available wallets", list_wallets),
        command(
            "wallet", "more", "Create more wallets", add_more_wallets,
            [](Options& o, MoreWalletsArgs& a) { o.number("-c,--count", a.count, "COUNT", ""); }),
        command("wallet", "private", "Show wallet private key", show_private_key,
                [](Options& o, PrivateKeyArgs& a) {
                    o.text("-w,--wallet", a.wallet, "WALLET", "Wallet address (public key)");
                }),

        command("api", "balance", "Show available balance and coins", show_balance,
                [](Options& o, BalanceArgs& a) {
                    o.text("-w,--wallet", a.wallet, "WALLET", "Wallet address");
                    // Unlike the flags of a one_of, these two are independent: neither, either or
                    // both may be given.
                    o.flag("-c,--coins", a.coins, "Show coins map");
                    o.flag("-d,--detailed", a.detailed, "Show available coin numbers");
                    // One code point is meant, not one byte: "AB" is rejected, while a single
                    // letter of several bytes passes. The parser does not check that the letter
                    // names a known unit.
                    o.character("-u,--unit", a.unit, "UNIT", "Units of the balance (A, B, C, etc)");
                }),
        command("api", "send", "Send coin to address", send_coin,
                [](Options& o, SendArgs& a) {
                    o.text("-w,--wallet", a.wallet, "WALLET", "Sender address (wallet from)");
                    o.text("-a,--address", a.address, "ADDRESS", "Receiver address (wallet to)");
                    // The parser only makes sure that a text is there; telling a symbol from a
                    // number is left to what runs after it.
                    o.text("-c,--coin", a.coin, "COIN", "Coin (symbol or number)");
                    o.optional_text("-f,--fee", a.fee, "FEE", kFeeHelp);
                }),
        command("api", "split", "Split coin", split_coin,
                declare_coin("Coin to split (symbol or number)")),
        command("api", "merge", "Merge coin", merge_coins,
                declare_coin("Desirable coin to merge (symbol)")),

        command("", "mining", "Run mining", run_mining,
                [](Options& o, MiningArgs& a) {
                    // The empty group puts this command directly under the root.
                    o.text("-w,--wallet", a.wallet, "WALLET", "Wallet to sign new coins");
                    o.optional_text("-a,--address", a.address, "ADDRESS",
                                    "Receiver wallet address");
                    // The fee is required here, whereas send, split and merge let it be left out.
                    o.text("-f,--fee", a.fee, "FEE", "Fee coin (symbol)");
                    // The default shown in the help is the value a.threads holds at this moment,
                    // so it is changed in MiningArgs, not here.
                    o.number("-t,--threads", a.threads, "THREADS", "Number of threads");
                }),

        command("node", "list", "List URLs of known nodes", list_nodes),
        command("node", "add", "Add a URL of new node", add_node, declare_node),
        command("node", "remove", "Remove the node by url", remove_node, declare_node),
        command("node", "move", "Move the node to the position in the list", move_node,
                [](Options& o, MoveNodeArgs& a) {
                    o.text("-n,--node", a.node, "NODE", "URL of the node");
                    // Required, so a.pos never reaches the handler with its initial value. The
                    // parser checks the form of the number but knows nothing of the list's length.
                    o.required_number("-p,--pos", a.pos, "POS",
                                      "Desirable position in the list (starting with 1)");
                }),
        command("node", "default", "Set node list to its default state", restore_default_nodes),
        command("node", "fetch",
                "Fetch known nodes from the given node (or all ones if the node is not specified)",
                fetch_nodes,
                [](Options& o, FetchNodesArgs& a) {
                    // An empty a.node is how the handler learns that no node was named.
                    o.optional_text("-n,--node", a.node, "NODE", "URL of the node");
                }),

        command("tool", "gen-key", "Generate a new random key", tool_gen_key),
        command("tool", "gen-pair", "Generate a new random public-key pair", tool_gen_pair),
        command(
            "tool", "get-public", "Get public from private key", tool_get_public,
            [](Options& o, KeyArgs& a) { o.text("-k,--key", a.key, "KEY", "Private key in HEX"); }),
        command("tool", "gen-seed", "Generate random mnemonic phrase (12 words)", tool_gen_seed),
        command("tool", "gen-wallets", "Generate wallets (public-key pairs) from given seed",
                tool_gen_wallets,
                [](Options& o, GenWalletsArgs& a) {
                    // The option takes one argument, so the phrase has to be quoted in a shell: in
                    // `-s one two`, `two` is an unexpected argument and the line is rejected.
                    o.text("-s,--seed", a.seed, "SEED", "12-word seed phrase (mnemonic)");
                    o.number("-c,--count", a.count, "COUNT", "");
                    o.number("-o,--offset", a.offset, "OFFSET", "Offset");
                }),
        command("tool", "hash", "Hash of the sequence of 256-bit messages (as HEX)", tool_hash,
                [](Options& o, HashArgs& a) { o.texts("-m,--msg", a.msg, "MSG", kMessageHelp); }),
        command("tool", "build-signature", "Build signature from 256-bit message",
                tool_build_signature,
                [](Options& o, SignArgs& a) {
                    // Takes a single message, unlike `tool hash`, which collects one for each -m
                    // in the order given.
                    o.text("-m,--msg", a.msg, "MSG", kMessageHelp);
                    o.text("-k,--key", a.key, "KEY", "Private key in HEX");
                }),
        command("tool", "extract-public", "Extract public from message 256-bit and signature",
                tool_extract_public,
                [](Options& o, ExtractPublicArgs& a) {
                    o.text("-m,--msg", a.msg, "MSG", kMessageHelp);
                    o.text("-s,--signature", a.signature, "SIGNATURE", "Signature in HEX");
                }),
    };
    return table;
}

}  // namespace tamzo::cli
