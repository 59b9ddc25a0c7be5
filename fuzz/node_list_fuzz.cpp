#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/node_client.hpp"

// Node-list answers: any text is read as a list of strings or refused, never more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tamzo::parse_node_list(text);
    return 0;
}
