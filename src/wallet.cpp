/*
 * Wallet commands that do no work of their own and return not_implemented().
 */
#include "src/wallet.hpp"

#include "src/not_implemented.hpp"

namespace tamzo {

Status list_wallets() { return not_implemented(); }
Status add_more_wallets(uint64_t) { return not_implemented(); }
Status show_private_key(const std::string&) { return not_implemented(); }

}  // namespace tamzo
