#include "src/commands/wallet.hpp"

#include "src/base/output.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

Status list_wallets() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    for (const auto& address : loaded->wallets_seq)
        print_line(address);
    return {};
}

Status add_more_wallets(const MoreWalletsArgs& args) {
    auto account = prompt_and_read_account();
    if (!account)
        return std::unexpected(account.error());
    if (account->data.is_empty())
        return std::unexpected(empty_appdata());
    return append_wallets(std::move(*account), args.count);
}

Status show_private_key(const PrivateKeyArgs& args) {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    auto key = loaded->private_key_of(args.wallet);
    if (!key)
        return std::unexpected(key.error());
    print_line(to_hex(**key));
    return {};
}

}  // namespace tamzo
