#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/transfer.hpp"
#include "node/ledger.hpp"

// The node's /client/send body: any text is read as a transaction group or refused, and a group
// that reads is then checked against a book that knows every coin it names, so the checks
// behind the reader (owners, counters, signatures, reserved addresses) see it too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto group = tamzo::parse_transactions(body);
    if (!group || group->size() > tamzo::node::kMaxGroup)
        return 0;
    tamzo::node::Ledger ledger;
    for (const auto& transfer : *group) {
        ledger.restore(transfer.coin,
                       tamzo::node::CoinRecord{
                           .owner = transfer.sign_r, .order = ledger.min_order(), .counter = 0});
    }
    const auto before = ledger.records();
    if (!ledger.apply(*group) && ledger.records() != before)
        __builtin_trap();  // a refused group must leave the book as it was
    return 0;
}
