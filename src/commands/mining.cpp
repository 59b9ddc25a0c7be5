#include "src/commands/mining.hpp"

#include "core/coin.hpp"
#include "core/text.hpp"
#include "src/base/files.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/commands/typed_values.hpp"
#include "src/commands/words.hpp"
#include "src/mining/engine.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata.hpp"
#include "src/store/coin_cache.hpp"

namespace tamzo {

namespace {

MiningPorts network_ports(const std::string& cache_path) {
    // The path as it is shown for any outside text: a home folder's name may hold anything.
    const std::string shown = escape_for_display(cache_path);
    return MiningPorts{
        .coin_info = network_questions(),
        .submit =
            [](const std::string& node, const std::vector<Transaction>& group) {
                // Nobody looks at the outcome: an unconfirmed coin goes out again next pass.
                (void)post_transactions(node, group);
            },
        .save = [](const CoinChanges& changes) { return update_coin_cache(changes); },
        // On standard error, so that standard output keeps only the run's coin lines.
        .saves_failing =
            [shown](const Failure& failure) {
                report_line("Error: cannot save the coin cache " + shown + ": " +
                            describe(failure) + "; mining goes on and saves again later");
            },
        .saves_resumed = [shown] { report_line("The coin cache " + shown + " is saved again."); },
    };
}

// Reads the account and everything the run needs from it; the record itself, with every
// other wallet's key, is gone before any thread starts. Nothing when the account does not hold
// the wallet.
Result<std::optional<MiningSetup>> account_setup(const std::string& wallet_text, U256 wallet,
                                                 U256 receiver, uint64_t fee_order) {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    const AppData& data = *loaded;
    // The wallet text exactly as typed: lower-case hex of a stored address is not found.
    const U256* key = data.private_key_of(wallet_text);
    if (key == nullptr)
        return std::nullopt;
    return MiningSetup{
        .wallet = wallet,
        .private_key = *key,
        .receiver = receiver,
        .fee_order = fee_order,
        .validators = data.validators,
    };
}

}  // namespace

Outcome run_mining(const MiningArgs& args) {
    auto wallet_value = from_hex(args.wallet);
    if (!wallet_value)
        return std::unexpected(std::move(wallet_value.error()));
    // Every mined coin goes to the receiver: a given one must be a whole address.
    auto receiver = args.address ? read_typed_address(*args.address) : wallet_value;
    if (!receiver)
        return std::unexpected(std::move(receiver.error()));
    auto fee_order = read_typed_symbol(args.fee);
    if (!fee_order)
        return std::unexpected(std::move(fee_order.error()));

    auto setup = account_setup(args.wallet, *wallet_value, *receiver, *fee_order);
    if (!setup)
        return std::unexpected(std::move(setup.error()));
    if (!*setup)
        return refuse("Wallet not found.");

    auto coins = load_coin_cache();
    if (!coins)
        return std::unexpected(std::move(coins.error()));
    auto cache_path = expand_user_path(kCoinCachePath);
    if (!cache_path)
        return std::unexpected(std::move(cache_path.error()));

    MiningEngine engine(std::move(**setup), std::move(*coins), network_ports(*cache_path));
    auto ran = engine.run(args.threads);
    if (!ran && ran.error().kind == FailureKind::ThreadsNotStarted) {
        const auto [needed, started] = engine.threads_at_start();
        return fail(FailureKind::Described, "could not start the " + std::to_string(needed) +
                                                " threads of the mining run (" +
                                                std::to_string(started) +
                                                " started): " + ran.error().detail);
    }
    return done_if(std::move(ran));
}

}  // namespace tamzo
