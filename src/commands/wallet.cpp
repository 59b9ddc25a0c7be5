#include "src/commands/wallet.hpp"

#include "core/secret.hpp"
#include "core/text.hpp"
#include "core/u256.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

Status list_wallets() {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(loaded.error());
    // The file is ours, but whoever can write it can put any text here. Listing stops at the
    // first line lost.
    Status shown;
    loaded->wallets_seq.for_each([&](std::string_view address, const U256*) {
        if (shown)
            shown = print_line(escape_for_display(address));
    });
    return shown;
}

Status add_more_wallets(const MoreWalletsArgs& args) {
    auto account = open_account();
    if (!account)
        return std::unexpected(account.error());
    if (account->data.is_empty())
        return std::unexpected(empty_appdata());
    return in_words(append_wallets(std::move(*account), args.count));
}

Status show_private_key(const PrivateKeyArgs& args) {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(loaded.error());
    const U256* key = loaded->private_key_of(args.wallet);
    if (key == nullptr)
        return refuse("Wallet not found.");
    // The key's text is as secret as the key.
    Secret text;
    text.resize(64);
    write_hex(text.data(), *key);
    return print_line(text.view());
}

}  // namespace tamzo
