#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/commands/outcome.hpp"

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

[[nodiscard]] Outcome list_nodes();
[[nodiscard]] Outcome add_node(const NodeArgs& args);
[[nodiscard]] Outcome remove_node(const NodeArgs& args);
[[nodiscard]] Outcome move_node(const MoveNodeArgs& args);
[[nodiscard]] Outcome restore_default_nodes();
[[nodiscard]] Outcome fetch_nodes(const FetchNodesArgs& args);

}  // namespace tamzo
