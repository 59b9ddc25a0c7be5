#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/coin.hpp"

// The readers of node answers on any text: nothing escapes them, and a coin map they accept
// writes back to a text that reads as the same map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto map = tamzo::parse_coin_map(text);
    if (map) {
        auto again = tamzo::parse_coin_map(tamzo::dump_coin_map(*map));
        if (!again || *again != *map)
            std::abort();
    }
    (void)tamzo::parse_coin_info(text);
    return 0;
}
