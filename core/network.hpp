#pragma once

#include <array>
#include <string_view>

// Where the network is found when nothing else is known: the client's built-in node list, and
// the addresses the local node listens on unless told otherwise.
namespace tamzo {

inline constexpr std::array<std::string_view, 3> kDefaultNodeUrls = {
    "http://127.0.0.1:5772", "http://127.0.0.2:5772", "http://127.0.0.2:5773"};

}  // namespace tamzo
