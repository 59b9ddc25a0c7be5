#include "src/node.hpp"

#include "src/not_implemented.hpp"

namespace tamzo {

Status list_nodes() { return not_implemented(); }
Status add_node(const std::string&) { return not_implemented(); }
Status remove_node(const std::string&) { return not_implemented(); }
Status move_node(const std::string&, uint64_t) { return not_implemented(); }
Status restore_default_nodes() { return not_implemented(); }
Status fetch_nodes(const std::optional<std::string>&) { return not_implemented(); }

}  // namespace tamzo
