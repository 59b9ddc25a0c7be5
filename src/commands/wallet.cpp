#include "src/commands/wallet.hpp"

#include "core/secret.hpp"
#include "core/text.hpp"
#include "core/u256.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

Outcome list_wallets() {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    // The file is ours, but whoever can write it can put any text here. Listing stops at the
    // first line lost.
    Status shown;
    loaded->wallets_seq.for_each([&](std::string_view address, const U256*) {
        if (shown)
            shown = print_line(escape_for_display(address));
    });
    return done_if(std::move(shown));
}

Outcome add_more_wallets(const MoreWalletsArgs& args) {
    auto account = open_account();
    if (!account)
        return std::unexpected(std::move(account.error()));
    if (account->data.is_empty())
        return fail(FailureKind::EmptyAccount);
    return done_if(append_wallets(std::move(*account), args.count));
}

Outcome show_private_key(const PrivateKeyArgs& args) {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    const U256* key = loaded->private_key_of(args.wallet);
    if (key == nullptr)
        return refuse("Wallet not found.");
    // The key's text is as secret as the key.
    Secret text;
    text.resize(64);
    write_hex(text.data(), *key);
    return done_if(print_line(text.view()));
}

}  // namespace tamzo
