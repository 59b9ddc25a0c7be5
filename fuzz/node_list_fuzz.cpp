#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.hpp"
#include "src/net/node_client.hpp"

// Node-list answers: any text is read as a list of strings or refused, never more, and every
// entry it keeps may be stored and shown as it is. The same text, shown, holds no control
// character, and is changed exactly when it held one or a backslash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto urls = tamzo::parse_node_list(text)) {
        if (urls->size() > tamzo::kMaxNodeListEntries)
            __builtin_trap();
        for (const auto& url : *urls) {
            if (url.size() > tamzo::kMaxNodeEntryBytes || tamzo::has_control_character(url))
                __builtin_trap();
        }
    }
    const std::string shown = tamzo::escape_for_display(text);
    const bool escapes = tamzo::has_control_character(text) || text.find('\\') != text.npos;
    if (tamzo::has_control_character(shown) || (shown != text) != escapes)
        __builtin_trap();
    return 0;
}
