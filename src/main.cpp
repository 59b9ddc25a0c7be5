#include <iostream>
#include <variant>

#include "src/cli/cli.hpp"
#include "src/commands/account.hpp"
#include "src/commands/api.hpp"
#include "src/commands/mining.hpp"
#include "src/commands/node.hpp"
#include "src/commands/tool.hpp"
#include "src/commands/wallet.hpp"

namespace {

using namespace tamzo;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// One handler per leaf command.
Status run(const cli::Cli& command) {
    using namespace cli;
    return std::visit(
        Overloaded{
            [](const Account& a) {
                return std::visit(Overloaded{
                                      [](const Account::Password& p) {
                                          return p.new_ ? set_first_password() : change_password();
                                      },
                                      [](const Account::New& n) {
                                          return n.random ? new_random_account()
                                                          : new_account_from_phrase();
                                      },
                                      [](const Account::Seed&) { return show_phrase(); },
                                      [](const Account::Drop&) { return drop_account(); },
                                  },
                                  a.command);
            },
            [](const Wallet& w) {
                return std::visit(
                    Overloaded{
                        [](const Wallet::List&) { return list_wallets(); },
                        [](const Wallet::More& m) { return add_more_wallets(m.count); },
                        [](const Wallet::Private& p) { return show_private_key(p.wallet); },
                    },
                    w.command);
            },
            [](const Api& a) {
                return std::visit(
                    Overloaded{
                        [](const Api::Balance& b) {
                            return show_balance(b.wallet, b.coins, b.detailed, b.unit);
                        },
                        [](const Api::Send& s) {
                            return send_coin(s.wallet, s.address, s.coin, s.fee);
                        },
                        [](const Api::Split& s) { return split_coin(s.wallet, s.coin, s.fee); },
                        [](const Api::Merge& m) { return merge_coins(m.wallet, m.coin, m.fee); },
                    },
                    a.command);
            },
            [](const Mining& m) { return run_mining(m.wallet, m.address, m.fee, m.threads); },
            [](const Node& n) {
                return std::visit(Overloaded{
                                      [](const Node::List&) { return list_nodes(); },
                                      [](const Node::Add& a) { return add_node(a.node); },
                                      [](const Node::Remove& r) { return remove_node(r.node); },
                                      [](const Node::Move& m) { return move_node(m.node, m.pos); },
                                      [](const Node::Default&) { return restore_default_nodes(); },
                                      [](const Node::Fetch& f) { return fetch_nodes(f.node); },
                                  },
                                  n.command);
            },
            [](const Tool& t) {
                return std::visit(
                    Overloaded{
                        [](const Tool::GenKey&) { return tool_gen_key(); },
                        [](const Tool::GenPair&) { return tool_gen_pair(); },
                        [](const Tool::GetPublic& g) { return tool_get_public(g.key); },
                        [](const Tool::GenSeed&) { return tool_gen_seed(); },
                        [](const Tool::GenWallets& g) {
                            return tool_gen_wallets(g.seed, g.count, g.offset);
                        },
                        [](const Tool::Hash& h) { return tool_hash(h.msg); },
                        [](const Tool::BuildSignature& b) {
                            return tool_build_signature(b.msg, b.key);
                        },
                        [](const Tool::ExtractPublic& e) {
                            return tool_extract_public(e.msg, e.signature);
                        },
                    },
                    t.command);
            },
        },
        command);
}

}  // namespace

int main(int argc, char** argv) {
    cli::ParseOutcome parsed = cli::parse(argc, argv);
    if (!parsed.cli)
        return parsed.exit_status;
    Status status = run(*parsed.cli);
    std::cout.flush();
    if (!status) {
        std::cerr << "Error: " << status.error().describe() << '\n';
        return 1;
    }
    return 0;
}
