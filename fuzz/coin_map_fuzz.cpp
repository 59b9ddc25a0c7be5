#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/coin.hpp"

// Coin maps from nodes (and the mining cache): the shortcut for the common form and the JSON
// reader agree on every text, and whatever is accepted writes back compact and reads again to
// the same map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto map = tamzo::parse_coin_map(text);
    if (map != tamzo::parse_coin_map_in_full(text))
        std::abort();
    if (map) {
        auto again = tamzo::parse_coin_map(tamzo::dump_coin_map(*map));
        if (!again || *again != *map)
            std::abort();
    }
    return 0;
}
