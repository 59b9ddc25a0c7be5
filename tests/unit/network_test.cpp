/*
 * Pins the contract of first_answer with callbacks in place of real nodes: it asks in list order,
 * stops at the first success, and yields nothing when the list is empty or each call fails.
 */
#include "core/network.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

namespace tamzo {
namespace {

TEST(FirstAnswer, TheFirstUsableAnswerWinsAndLaterNodesAreNotAsked) {
    const std::vector<std::string> nodes = {"a", "b", "c"};
    std::vector<std::string> asked;
    auto answer = first_answer(nodes, [&](const std::string& node) -> std::expected<int, int> {
        asked.push_back(node);
        if (node == "a")
            return std::unexpected(1);
        // Returns the node's own letter, so the value 'b' proves which node's answer was kept.
        return static_cast<int>(node[0]);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 'b');
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
}

TEST(FirstAnswer, NothingWhenNoNodeAnswers) {
    auto none = [](const std::string&) -> std::expected<int, int> { return std::unexpected(0); };
    EXPECT_FALSE(first_answer({"a", "b"}, none).has_value());
    EXPECT_FALSE(first_answer({}, none).has_value());
}

}  // namespace
}  // namespace tamzo
