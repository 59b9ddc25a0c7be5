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

// The road shared by send, split and merge: listing, key, group, submission. The plan was made
// from the typed symbols before the password was asked for.
Outcome transfer(const std::string& wallet, const Plan& plan) {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    const AppData& data = *loaded;

    auto coins = first_coins(data.validators, wallet);
    if (!coins)
        return refuse(kUnreachable);

    const U256* key = data.private_key_of(wallet);
    if (key == nullptr)
        return refuse("Wallet not found.");
    auto group = build_transactions(plan, *key, std::move(*coins), data.validators);
    if (!group)
        return std::unexpected(std::move(group.error()));
    if (!*group)
        return refuse(kUnreachable);

    if (post_to_every_node(data.validators, **group) == 0)
        return refuse("Error sending transaction request.");
    return done_if(print_line("Transaction request has been sent."));
}

// Reads the coin symbol, then the fee symbol, and makes the plan of their orders.
Result<Plan> plan_of(
    const std::string& coin, const std::optional<std::string>& fee,
    const std::function<Plan(uint64_t order, std::optional<uint64_t> fee_order)>& make) {
    auto order = read_typed_symbol(coin);
    if (!order)
        return std::unexpected(std::move(order.error()));
    return read_typed_fee(fee).transform(
        [&](std::optional<uint64_t> fee_order) { return make(*order, fee_order); });
}

}  // namespace

Outcome show_balance(const BalanceArgs& args) {
    // The wallet goes into the node's request: it must be an address, not any text.
    if (auto wallet = read_typed_address(args.wallet); !wallet)
        return std::unexpected(std::move(wallet.error()));
    const char32_t letter = args.unit.value_or(U'A');
    // An impossible unit is refused before anything is asked.
    if (auto check = in_unit(0.0, letter); !check)
        return std::unexpected(std::move(check.error()));

    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    auto map = first_coins(loaded->validators, args.wallet);
    if (!map)
        return refuse(kUnreachable);
    if (args.detailed)
        return done_if(print_coin_listing(*map));
    if (args.coins)
        return done_if(print_coin_counts(*map));
    return done_if(balance_total_line(*map, letter).and_then([](const std::string& line) {
        return print_line(line);
    }));
}

Outcome send_coin(const SendArgs& args) {
    // A mistyped receiver or symbol is refused before anything is asked or sent.
    auto receiver = read_typed_address(args.address);
    if (!receiver)
        return std::unexpected(std::move(receiver.error()));
    return plan_of(args.coin, args.fee,
                   [&](uint64_t order, std::optional<uint64_t> fee) {
                       return send_plan(order, *receiver, fee);
                   })
        .and_then([&](const Plan& plan) { return transfer(args.wallet, plan); });
}

Outcome split_coin(const CoinArgs& args) {
    return plan_of(args.coin, args.fee, split_plan).and_then([&](const Plan& plan) {
        return transfer(args.wallet, plan);
    });
}

Outcome merge_coins(const CoinArgs& args) {
    return plan_of(args.coin, args.fee, merge_plan).and_then([&](const Plan& plan) {
        return transfer(args.wallet, plan);
    });
}

}  // namespace tamzo
