#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/base/failure.hpp"

// The `node` commands, which keep the account's list of validator nodes.
namespace tamzo {

struct NodeArgs {
    std::string node;
};

struct MoveNodeArgs {
    std::string node;
    uint64_t pos = 0;
};

struct FetchNodesArgs {
    std::optional<std::string> node;
};

[[nodiscard]] Status list_nodes();
[[nodiscard]] Status add_node(const NodeArgs& args);
[[nodiscard]] Status remove_node(const NodeArgs& args);
[[nodiscard]] Status move_node(const MoveNodeArgs& args);
[[nodiscard]] Status restore_default_nodes();
[[nodiscard]] Status fetch_nodes(const FetchNodesArgs& args);

}  // namespace tamzo
