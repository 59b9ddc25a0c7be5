#include "src/commands/api.hpp"

#include <functional>
#include <ranges>

#include "core/balance.hpp"
#include "core/coin.hpp"
#include "core/text.hpp"
#include "core/transfer.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/commands/typed_values.hpp"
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

// The road shared by send, split and merge: listing, key, group, submission. The plan was made
// from the typed symbols before the password was asked for.
Status transfer(const std::string& wallet, const Plan& plan) {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(loaded.error());
    const AppData& data = *loaded;

    auto coins = first_coins(data.validators, wallet);
    if (!coins)
        return refuse(kUnreachable);

    const U256* key = data.private_key_of(wallet);
    if (key == nullptr)
        return refuse("Wallet not found.");
    auto group = build_transactions(plan, *key, std::move(*coins), data.validators);
    if (!group)
        return std::unexpected(group.error());
    if (!*group)
        return refuse(kUnreachable);

    if (post_to_every_node(data.validators, **group) == 0)
        return refuse("Error sending transaction request.");
    return print_line("Transaction request has been sent.");
}

// Reads the coin symbol, then the fee symbol, and makes the plan of their orders.
Result<Plan> plan_of(
    const std::string& coin, const std::optional<std::string>& fee,
    const std::function<Plan(uint64_t order, std::optional<uint64_t> fee_order)>& make) {
    auto order = read_typed_symbol(coin);
    if (!order)
        return std::unexpected(order.error());
    auto fee_order = read_typed_fee(fee);
    if (!fee_order)
        return std::unexpected(fee_order.error());
    return make(*order, *fee_order);
}

}  // namespace

Status show_balance(const BalanceArgs& args) {
    // The wallet goes into the node's request: it must be an address, not any text.
    if (auto wallet = read_typed_address(args.wallet); !wallet)
        return std::unexpected(wallet.error());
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
    if (args.detailed)
        return print_coin_listing(*map);
    if (args.coins)
        return print_coin_counts(*map);
    auto line = balance_total_line(*map, letter);
    if (!line)
        return std::unexpected(Failure::other(line.error()));
    return print_line(*line);
}

Status send_coin(const SendArgs& args) {
    // A mistyped receiver or symbol is refused before anything is asked or sent.
    auto receiver = read_typed_address(args.address);
    if (!receiver)
        return std::unexpected(receiver.error());
    auto plan = plan_of(args.coin, args.fee, [&](uint64_t order, std::optional<uint64_t> fee) {
        return send_plan(order, *receiver, fee);
    });
    if (!plan)
        return std::unexpected(plan.error());
    return transfer(args.wallet, *plan);
}

Status split_coin(const CoinArgs& args) {
    auto plan = plan_of(args.coin, args.fee, split_plan);
    if (!plan)
        return std::unexpected(plan.error());
    return transfer(args.wallet, *plan);
}

Status merge_coins(const CoinArgs& args) {
    auto plan = plan_of(args.coin, args.fee, merge_plan);
    if (!plan)
        return std::unexpected(plan.error());
    return transfer(args.wallet, *plan);
}

}  // namespace tamzo
