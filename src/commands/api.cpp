/*
 * Shows a wallet's coins as the nodes report them and sends, splits or merges coins. Both roads
 * open the account first and then fetch the coin listing from its validators. Balance prints that
 * listing in one of three forms, while the other three commands share transfer() and differ only
 * in the plan they hand it. The plan is passed as a function, so the coin and fee symbols are
 * parsed only once the listing has arrived.
 */
#include "src/commands/api.hpp"

#include <functional>
#include <ranges>

#include "core/balance.hpp"
#include "core/coin.hpp"
#include "core/text.hpp"
#include "core/transfer.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata.hpp"

namespace tamzo {
namespace {

// The refusal of a command when no node answered.
constexpr const char* kUnreachable = "Error: cound not reach validators.";

// The orders come from the node: a letter past Z may be any character, a control one included.
std::string shown_symbol(uint64_t order) {
    return escape_for_display(coin_symbol(order));
}

Status print_coin_listing(const CoinMap& map) {
    if (map.empty())
        return print_line("Empty.");
    // Runs from the map's last order to its first. A failed print ends the listing at once, and
    // the command returns that failure.
    for (const auto& [order, coins] : std::views::reverse(map)) {
        const std::string symbol = shown_symbol(order);
        for (const U256& coin : coins) {
            if (auto shown = print_line(symbol + "\t" + to_hex(coin)); !shown)
                return shown;
        }
    }
    return {};
}

Status print_coin_counts(const CoinMap& map) {
    if (map.empty())
        return print_line("Empty.");
    for (const auto& [order, coins] : std::views::reverse(map)) {
        if (auto shown = print_line(shown_symbol(order) + "\t" + std::to_string(coins.size()));
            !shown)
            return shown;
    }
    return {};
}

// Turns a typed coin symbol into its order; the failure quotes the text, so the user can tell
// whether the coin or the fee was mistyped.
[[nodiscard]] Result<uint64_t> read_symbol(const std::string& text) {
    auto order = coin_order_from_symbol(text);
    if (!order) {
        return std::unexpected(Failure::other("invalid coin symbol \"" + text +
                                              "\": a letter and a number expected, like B4"));
    }
    return *order;
}

// Has three outcomes: no fee given is a success holding an empty optional, a readable fee is a
// success holding its order, and an unreadable one is a failure. A mistyped fee therefore never
// passes for a missing one.
[[nodiscard]] Result<std::optional<uint64_t>> read_fee(const std::optional<std::string>& fee) {
    if (!fee)
        return std::optional<uint64_t>{};
    auto order = read_symbol(*fee);
    if (!order)
        return std::unexpected(order.error());
    return std::optional<uint64_t>{*order};
}

// Makes the plan from the values read once the coin listing is in.
using PlanMaker = std::function<Result<Plan>()>;

// The road shared by send, split and merge: listing, plan, key, group, submission.
Status transfer(const std::string& wallet, const PlanMaker& make_plan) {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(loaded.error());
    const AppData& data = *loaded;

    // No listing means that no node answered, and the command ends before the symbols are even
    // read.
    auto coins = first_coins(data.validators, wallet);
    if (!coins)
        return refuse(kUnreachable);
    auto plan = make_plan();
    if (!plan)
        return std::unexpected(plan.error());

    // The wallet is looked up after the listing and the plan, so a mistyped symbol is reported
    // ahead of an unknown wallet. The lookup uses the text as typed and gives null when nothing
    // matches.
    const U256* key = data.private_key_of(wallet);
    if (key == nullptr)
        return refuse("Wallet not found.");
    // The listing is moved in and must not be used afterwards. The result has two layers: an outer
    // failure is passed on with its own words, while an empty inner value is reported as
    // unreachable nodes.
    auto group = build_transactions(*plan, *key, std::move(*coins), data.validators);
    if (!group)
        return std::unexpected(group.error());
    if (!*group)
        return refuse(kUnreachable);

    // Only a count of zero is an error, so the success message does not promise that all the nodes
    // took the group.
    if (post_to_every_node(data.validators, **group) == 0)
        return refuse("Error sending transaction request.");
    return print_line("Transaction request has been sent.");
}

// Reads the coin symbol, then the fee symbol, and makes the plan of their orders.
Result<Plan> plan_of(
    const std::string& coin, const std::optional<std::string>& fee,
    const std::function<Plan(uint64_t order, std::optional<uint64_t> fee_order)>& make) {
    // The coin is read before the fee; when both are wrong, the failure names the coin.
    auto order = read_symbol(coin);
    if (!order)
        return std::unexpected(order.error());
    auto fee_order = read_fee(fee);
    if (!fee_order)
        return std::unexpected(fee_order.error());
    return make(*order, *fee_order);
}

}  // namespace

Status show_balance(const BalanceArgs& args) {
    const char32_t letter = args.unit.value_or(U'A');
    // An impossible unit is refused before anything is asked.
    if (auto check = in_unit(0.0, letter); !check)
        return std::unexpected(Failure::other(check.error()));

    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(loaded.error());
    auto map = first_coins(loaded->validators, args.wallet);
    if (!map)
        return refuse(kUnreachable);
    // The detailed listing wins when both flags are set; with neither, a single total line in the
    // chosen unit is printed.
    if (args.detailed)
        return print_coin_listing(*map);
    if (args.coins)
        return print_coin_counts(*map);
    auto line = balance_total_line(*map, letter);
    if (!line)
        return std::unexpected(Failure::other(line.error()));
    return print_line(*line);
}

Result<U256> read_receiving_address(std::string_view text) {
    if (auto value = from_hex_exact(text))
        return *value;
    return std::unexpected(Failure::other("invalid address \"" + std::string(text) +
                                          "\": exactly 64 hexadecimal digits expected"));
}

Status send_coin(const SendArgs& args) {
    // A mistyped receiver is refused before anything is asked or sent.
    auto receiver = read_receiving_address(args.address);
    if (!receiver)
        return std::unexpected(receiver.error());
    // The lambdas capture by reference, which holds because transfer() calls them before it
    // returns, while `args` and `receiver` are still alive.
    return transfer(args.wallet, [&] {
        return plan_of(args.coin, args.fee, [&](uint64_t order, std::optional<uint64_t> fee) {
            return send_plan(order, *receiver, fee);
        });
    });
}

Status split_coin(const CoinArgs& args) {
    return transfer(args.wallet, [&] { return plan_of(args.coin, args.fee, split_plan); });
}

Status merge_coins(const CoinArgs& args) {
    return transfer(args.wallet, [&] { return plan_of(args.coin, args.fee, merge_plan); });
}

}  // namespace tamzo
