/*
 * Two records match when seed, key map, wallet order and node order are all equal.
 */
#include "tests/support/appdata.hpp"

namespace tamzo {

bool same_record(const AppData& a, const AppData& b) {
    return a.seed == b.seed && a.wallets_map == b.wallets_map && a.wallets_seq == b.wallets_seq &&
           a.validators == b.validators;
}

}  // namespace tamzo
