#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/coin.hpp"
#include "src/commands/typed_values.hpp"

// Symbol texts: the reader never fails on the symbols the writer makes, and reads them back; the
// command line's strict reader takes only what the core reader takes, as the same order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto order = tamzo::coin_order_from_symbol(text);
    if (order && *order <= 256) {
        auto again = tamzo::coin_order_from_symbol(tamzo::coin_symbol(*order));
        if (!again || *again != *order)
            std::abort();
    }
    auto typed = tamzo::read_typed_symbol(text);
    if (typed && (!order || *typed != *order))
        std::abort();
    return 0;
}
