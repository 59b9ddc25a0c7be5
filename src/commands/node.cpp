#include "src/commands/node.hpp"

#include <string>
#include <string_view>

#include "core/text.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

namespace {

constexpr std::string_view kNodeMissing = "This node does not exist.";

// Asks for the password and applies `change` to the node list of the account as it stands under
// the lock; `done` is printed once the account is saved.
Status change_nodes(const AccountChange& change, std::string_view done) {
    auto typed = prompt_account_password();
    if (!typed)
        return std::unexpected(typed.error());
    if (auto changed = change_initialised_account(*typed, change); !changed)
        return changed;
    return print_line(done);
}

}  // namespace

Status list_nodes() {
    auto loaded = read_initialised_account();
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
    return change_nodes(
        [&](AppData& data) -> Status {
            if (!data.add_validator(args.node))
                return refuse("This node already exists.");
            return {};
        },
        "New node added successfully.");
}

Status remove_node(const NodeArgs& args) {
    return change_nodes(
        [&](AppData& data) -> Status {
            if (!data.remove_validator(args.node))
                return refuse(std::string(kNodeMissing));
            return {};
        },
        "The node removed successfully.");
}

Status move_node(const MoveNodeArgs& args) {
    return change_nodes(
        [&](AppData& data) -> Status {
            const size_t listed = data.validators.size();
            switch (data.move_validator(args.node, args.pos)) {
                case AppData::Move::Moved:
                    return {};
                case AppData::Move::NotListed:
                    return refuse(std::string(kNodeMissing));
                case AppData::Move::OutOfRange:
                    break;
            }
            return std::unexpected(Failure::other("position " + std::to_string(args.pos) +
                                                  " is outside the node list (1 to " +
                                                  std::to_string(listed) + ")"));
        },
        "The node moved successfully.");
}

Status restore_default_nodes() {
    return change_nodes(
        [](AppData& data) -> Status {
            data.reset_validators();
            return {};
        },
        "Default nodes have been restored.");
}

Status fetch_nodes(const FetchNodesArgs& args) {
    // The nodes are asked with no lock held, since they may take their time-outs; what they
    // taught is then added to the account as it stands once the lock is held.
    auto account = open_account();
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
    return change_initialised_account(account->typed, [&](AppData& data) -> Status {
        for (const auto& url : learnt)
            data.add_validator(url);
        return {};
    });
}

}  // namespace tamzo
