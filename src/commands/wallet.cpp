#include "src/commands/wallet.hpp"

#include "core/text.hpp"
#include "src/base/output.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

Status list_wallets() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    // The file is ours, but whoever can write it can put any text here.
    for (const auto& address : loaded->wallets_seq) {
        if (auto shown = print_line(escape_for_display(address)); !shown)
            return shown;
    }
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
    return print_line(to_hex(**key));
}

}  // namespace tamzo
