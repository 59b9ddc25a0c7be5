#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Where the network is found when nothing else is known: the client's built-in node list, and
// the addresses the local node listens on unless told otherwise. And the rule by which a list of
// nodes is asked for what any one of them can tell.
namespace tamzo {

inline constexpr std::array<std::string_view, 3> kDefaultNodeUrls = {
    "http://127.0.0.1:5772", "http://127.0.0.2:5772", "http://127.0.0.2:5773"};

// The node list a new account starts with.
[[nodiscard]] inline std::vector<std::string> default_validators() {
    return {kDefaultNodeUrls.begin(), kDefaultNodeUrls.end()};
}

// First-answer rule: nodes asked in list order, the first usable answer wins; nothing when no
// node answered (or the list is empty). `ask(node)` gives an expected-like answer.
template <class Ask>
[[nodiscard]] auto first_answer(const std::vector<std::string>& nodes, Ask&& ask)
    -> std::optional<typename std::invoke_result_t<Ask&, const std::string&>::value_type> {
    for (const std::string& node : nodes) {
        if (auto answer = ask(node))
            return std::move(*answer);
    }
    return std::nullopt;
}

}  // namespace tamzo
