#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/u256.hpp"

// from_hex on any text: it never reads past the text, and whatever it accepts writes back to the
// same value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = tamzo::from_hex(text);
    if (value) {
        auto again = tamzo::from_hex(tamzo::to_hex(*value));
        if (!again || *again != *value)
            std::abort();
    }
    return 0;
}
