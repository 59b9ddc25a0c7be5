#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/coin.hpp"

// CoinInfo answers from nodes: any text is read or refused, never more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tamzo::parse_coin_info(text);
    return 0;
}
