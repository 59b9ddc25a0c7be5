#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/net/url.hpp"

// parse_url on any text: it never reads outside the text, and what it accepts serialises to a
// URL that parses back to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = tamzo::parse_url(text);
    if (url) {
        auto again = tamzo::parse_url(url->href());
        if (!again || again->href() != url->href())
            std::abort();
    }
    return 0;
}
