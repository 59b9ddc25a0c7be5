#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/base/failure.hpp"

// The `node` commands, which keep the account's list of validator nodes.
namespace tamzo {

[[nodiscard]] Status list_nodes();
[[nodiscard]] Status add_node(const std::string& node);
[[nodiscard]] Status remove_node(const std::string& node);
[[nodiscard]] Status move_node(const std::string& node, uint64_t pos);
[[nodiscard]] Status restore_default_nodes();
[[nodiscard]] Status fetch_nodes(const std::optional<std::string>& node);

}  // namespace tamzo
