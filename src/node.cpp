/*
 * Shows and edits the node list held in the account record. Every command first loads the record
 * with load_initialised_with_prompt and passes a load failure on as it is. Edits touch only the
 * loaded copy in memory, and reach the disk when it is saved with the password it was loaded with.
 * A command that returns before that save therefore leaves the stored account unchanged.
 */
#include "src/node.hpp"

#include <algorithm>

#include "src/appdata.hpp"
#include "src/node_client.hpp"
#include "src/output.hpp"

namespace tamzo {
namespace {

// Writes the account back and only then reports success.
Status save_then_print(const LoadedAppData& loaded, std::string_view message) {
    if (auto saved = loaded.data.save(loaded.password); !saved)
        return saved;
    print_line(message);
    return {};
}

}  // namespace

Status list_nodes() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    // `node add` stores any text; a terminal is shown its control characters escaped.
    for (const auto& node : loaded->data.validators)
        print_line(printable(node));
    return {};
}

Status add_node(const std::string& node) {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    // A duplicate is answered with a message but still counts as success, and nothing is written.
    if (!loaded->data.add_validator(node)) {
        print_line("This node already exists.");
        return {};
    }
    return save_then_print(*loaded, "New node added successfully.");
}

Status remove_node(const std::string& node) {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    auto& validators = loaded->data.validators;
    // The text must match exactly, and only the first match is erased below.
    auto found = std::find(validators.begin(), validators.end(), node);
    if (found == validators.end()) {
        print_line("This node does not exist.");
        return {};
    }
    validators.erase(found);
    return save_then_print(*loaded, "The node removed successfully.");
}

Status move_node(const std::string& node, uint64_t pos) {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    // Two answers are nested here: an outer failure becomes the command's failure, while an inner
    // false is only reported and the command succeeds.
    auto moved = loaded->data.move_validator(node, pos);
    if (!moved)
        return std::unexpected(moved.error());
    if (!*moved) {
        print_line("This node does not exist.");
        return {};
    }
    return save_then_print(*loaded, "The node moved successfully.");
}

Status restore_default_nodes() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    loaded->data.reset_validators();
    return save_then_print(*loaded, "Default nodes have been restored.");
}

Status fetch_nodes(const std::optional<std::string>& node) {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    // Nodes learnt during this run are not asked in this run.
    const std::vector<std::string> sources =
        node ? std::vector<std::string>{*node} : loaded->data.validators;
    // The sources are a copy, so add_validator can grow the list inside this loop without
    // disturbing the iteration. A node passed as an argument is asked but not itself added.
    for (const auto& source : sources) {
        print_line("Fetching from " + printable(source));
        auto urls = get_node_list(source);
        if (!urls) {
            print_line("Failed to request " + printable(source));
            continue;
        }
        for (const auto& url : *urls) {
            if (loaded->data.add_validator(url))
                print_line("Added node: " + printable(url));
        }
    }
    // One save covers all sources and runs even when every request failed, so the status returned
    // tells about the save and not about the fetching.
    return loaded->data.save(loaded->password);
}

}  // namespace tamzo
