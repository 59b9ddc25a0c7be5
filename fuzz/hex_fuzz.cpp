#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/u256.hpp"
#include "src/commands/typed_values.hpp"

// from_hex on any text: it never reads past the text, and whatever it accepts writes back to the
// same value. A receiving address is accepted only as exactly 64 hex digits, to the value
// from_hex reads from them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = tamzo::from_hex(text);
    if (value) {
        auto again = tamzo::from_hex(tamzo::to_hex(*value));
        if (!again || *again != *value)
            std::abort();
    }
    auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    bool whole = text.size() == 64;
    for (char c : text)
        whole = whole && is_hex(c);
    auto address = tamzo::read_typed_address(text);
    if (address.has_value() != whole || (address && (!value || *address != *value)))
        std::abort();
    return 0;
}
