#include "src/commands/api.hpp"

#include <openssl/crypto.h>

#include <functional>
#include <ranges>

#include "core/balance.hpp"
#include "core/coin.hpp"
#include "core/text.hpp"
#include "src/base/output.hpp"
#include "src/commands/address.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata.hpp"

namespace tamzo {
namespace {

constexpr std::string_view kUnreachable = "Error: cound not reach validators.";

void print_coin_listing(const CoinMap& map) {
    if (map.empty()) {
        print_line("Empty.");
        return;
    }
    for (const auto& [order, coins] : std::views::reverse(map)) {
        const std::string symbol = coin_symbol(order);
        for (const U256& coin : coins)
            print_line(symbol + "\t" + to_hex(coin));
    }
}

void print_coin_counts(const CoinMap& map) {
    if (map.empty()) {
        print_line("Empty.");
        return;
    }
    for (const auto& [order, coins] : std::views::reverse(map)) {
        print_line(coin_symbol(order) + "\t" + std::to_string(coins.size()));
    }
}

[[nodiscard]] Result<uint64_t> read_symbol(const std::string& text) {
    auto order = coin_order_from_symbol(text);
    if (!order) {
        return std::unexpected(Failure::other("invalid coin symbol \"" + text +
                                              "\": a letter and a number expected, like B4"));
    }
    return *order;
}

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
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    const AppData& data = loaded->data;

    auto coins = first_coins(data.validators, wallet);
    if (!coins) {
        print_line(kUnreachable);
        return {};
    }
    auto plan = make_plan();
    if (!plan)
        return std::unexpected(plan.error());

    auto key = data.wallets_map.find(wallet);
    if (key == data.wallets_map.end()) {
        print_line("Wallet not found.");
        return {};
    }
    U256 private_key = key->second;
    auto group = build_transactions(*plan, private_key, std::move(*coins), data.validators);
    OPENSSL_cleanse(&private_key, sizeof private_key);
    if (!group)
        return std::unexpected(group.error());
    if (!*group) {
        print_line(kUnreachable);
        return {};
    }

    if (post_to_every_node(data.validators, **group) > 0) {
        print_line("Transaction request has been sent.");
    } else {
        print_line("Error sending transaction request.");
    }
    return {};
}

// Reads the coin symbol, then the fee symbol, and makes the plan of their orders.
Result<Plan> plan_of(const std::string& coin, const std::optional<std::string>& fee,
                     Plan (*make)(uint64_t order, std::optional<uint64_t> fee_order)) {
    auto order = read_symbol(coin);
    if (!order)
        return std::unexpected(order.error());
    auto fee_order = read_fee(fee);
    if (!fee_order)
        return std::unexpected(fee_order.error());
    return make(*order, *fee_order);
}

}  // namespace

Status show_balance(const std::string& wallet, bool coins, bool detailed,
                    std::optional<char32_t> unit) {
    const char32_t letter = unit.value_or(U'A');
    // An impossible unit is refused before anything is asked.
    if (auto check = in_unit(0.0, letter); !check)
        return std::unexpected(Failure::other(check.error()));

    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    auto map = first_coins(loaded->data.validators, wallet);
    if (!map) {
        print_line(kUnreachable);
        return {};
    }
    if (detailed) {
        print_coin_listing(*map);
    } else if (coins) {
        print_coin_counts(*map);
    } else {
        auto line = balance_total_line(*map, letter);
        if (!line)
            return std::unexpected(Failure::other(line.error()));
        print_line(*line);
    }
    return {};
}

Status send_coin(const std::string& wallet, const std::string& address, const std::string& coin,
                 const std::optional<std::string>& fee) {
    // A mistyped receiver is refused before anything is asked or sent.
    auto receiver = read_receiving_address(address);
    if (!receiver)
        return std::unexpected(receiver.error());
    return transfer(wallet, [&]() -> Result<Plan> {
        auto order = read_symbol(coin);
        if (!order)
            return std::unexpected(order.error());
        auto fee_order = read_fee(fee);
        if (!fee_order)
            return std::unexpected(fee_order.error());
        return send_plan(*order, *receiver, *fee_order);
    });
}

Status split_coin(const std::string& wallet, const std::string& coin,
                  const std::optional<std::string>& fee) {
    return transfer(wallet, [&] { return plan_of(coin, fee, split_plan); });
}

Status merge_coins(const std::string& wallet, const std::string& coin,
                   const std::optional<std::string>& fee) {
    return transfer(wallet, [&] { return plan_of(coin, fee, merge_plan); });
}

}  // namespace tamzo
