#include "src/commands/wallet.hpp"

#include "src/base/output.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

Status list_wallets() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    for (const auto& address : loaded->data.wallets_seq)
        print_line(address);
    return {};
}

Status add_more_wallets(uint64_t count) {
    return change_appdata([count](AppData& data) -> Result<Change> {
        data.add_wallets(count);
        return Change::saved();
    });
}

Status show_private_key(const std::string& wallet) {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    const auto& wallets = loaded->data.wallets_map;
    if (auto found = wallets.find(wallet); found != wallets.end()) {
        print_line(to_hex(found->second));
    } else {
        print_line("Wallet not found.");
    }
    return {};
}

}  // namespace tamzo
