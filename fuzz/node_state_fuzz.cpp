#include <cstddef>
#include <cstdint>
#include <string_view>

#include "node/ledger.hpp"
#include "node/wire.hpp"

// The node's saved book: any text is read as a ledger or refused, and whatever reads must write
// back and read again to the same records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ledger = tamzo::node::parse_ledger(text, tamzo::node::kDefaultMinOrder);
    if (!ledger)
        return 0;
    auto again =
        tamzo::node::parse_ledger(tamzo::node::dump_ledger(*ledger), tamzo::node::kDefaultMinOrder);
    if (!again || again->records() != ledger->records())
        __builtin_trap();
    return 0;
}
