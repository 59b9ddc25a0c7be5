#include "src/commands/node.hpp"

#include "core/text.hpp"
#include "src/base/output.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

Status list_nodes() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    // `node add` stores any text; a terminal is shown its control characters escaped.
    for (const auto& node : loaded->validators) {
        if (auto shown = print_line(escape_for_display(node)); !shown)
            return shown;
    }
    return {};
}

Status add_node(const NodeArgs& args) {
    return change_appdata([&](AppData& data) -> Result<std::string> {
        if (!data.add_validator(args.node))
            return refuse("This node already exists.");
        return "New node added successfully.";
    });
}

Status remove_node(const NodeArgs& args) {
    return change_appdata([&](AppData& data) -> Result<std::string> {
        if (auto removed = data.remove_validator(args.node); !removed)
            return std::unexpected(removed.error());
        return "The node removed successfully.";
    });
}

Status move_node(const MoveNodeArgs& args) {
    return change_appdata([&](AppData& data) -> Result<std::string> {
        if (auto moved = data.move_validator(args.node, args.pos); !moved)
            return std::unexpected(moved.error());
        return "The node moved successfully.";
    });
}

Status restore_default_nodes() {
    return change_appdata([](AppData& data) -> Result<std::string> {
        data.reset_validators();
        return "Default nodes have been restored.";
    });
}

Status fetch_nodes(const FetchNodesArgs& args) {
    // The nodes are asked with no lock held, since they may take their time-outs; what they
    // taught is then added to the account as it stands once the lock is held.
    auto account = prompt_and_read_account();
    if (!account)
        return std::unexpected(account.error());
    AppData& known = account->data;
    if (known.is_empty())
        return std::unexpected(empty_appdata());
    // Nodes learnt during this run are not asked in this run.
    const std::vector<std::string> sources =
        args.node ? std::vector<std::string>{*args.node} : known.validators;
    // The user learns what is added from these lines: when they cannot be shown, the fetch
    // stops and adds nothing.
    std::vector<std::string> learnt;
    for (const auto& source : sources) {
        if (auto shown = print_line("Fetching from " + escape_for_display(source)); !shown)
            return shown;
        auto urls = get_node_list(source);
        if (!urls) {
            if (auto shown = print_line("Failed to request " + escape_for_display(source)); !shown)
                return shown;
            continue;
        }
        for (const auto& url : *urls) {
            if (!known.add_validator(url))
                continue;
            if (auto shown = print_line("Added node: " + escape_for_display(url)); !shown)
                return shown;
            learnt.push_back(url);
        }
    }
    return change_appdata(account->typed, [&](AppData& data) -> Result<std::string> {
        for (const auto& url : learnt)
            data.add_validator(url);
        return "";
    });
}

}  // namespace tamzo
