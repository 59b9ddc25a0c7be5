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
// the lock; `saved` is printed once the account is saved. When the change finds nothing to do,
// the file stays as it is and the command declines with `declined`, which the change may set.
Outcome change_nodes(const AccountChange& change, std::string_view saved,
                     const std::string& declined = {}) {
    auto changed = prompt_account_password().and_then(
        [&](const TypedPassword& typed) { return change_initialised_account(typed, change); });
    if (!changed)
        return std::unexpected(std::move(changed.error()));
    if (!*changed)
        return refuse(declined);
    return done_if(print_line(saved));
}

}  // namespace

Outcome list_nodes() {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    // `node add` stores any text; a terminal is shown its control characters escaped.
    for (const auto& node : loaded->validators) {
        if (auto shown = print_line(escape_for_display(node)); !shown)
            return std::unexpected(std::move(shown.error()));
    }
    return done();
}

Outcome add_node(const NodeArgs& args) {
    return change_nodes(
        [&](AppData& data) -> Result<bool> { return data.add_validator(args.node); },
        "New node added successfully.", "This node already exists.");
}

Outcome remove_node(const NodeArgs& args) {
    return change_nodes(
        [&](AppData& data) -> Result<bool> { return data.remove_validator(args.node); },
        "The node removed successfully.", std::string(kNodeMissing));
}

Outcome move_node(const MoveNodeArgs& args) {
    return change_nodes(
        [&](AppData& data) -> Result<bool> {
            const size_t listed = data.validators.size();
            switch (data.move_validator(args.node, args.pos)) {
                case AppData::Move::Moved:
                    return true;
                case AppData::Move::NotListed:
                    return false;
                case AppData::Move::OutOfRange:
                    break;
            }
            return fail(FailureKind::Other, "position " + std::to_string(args.pos) +
                                                " is outside the node list (1 to " +
                                                std::to_string(listed) + ")");
        },
        "The node moved successfully.", std::string(kNodeMissing));
}

Outcome restore_default_nodes() {
    return change_nodes(
        [](AppData& data) -> Result<bool> {
            data.reset_validators();
            return true;
        },
        "Default nodes have been restored.");
}

Outcome fetch_nodes(const FetchNodesArgs& args) {
    // The nodes are asked with no lock held, since they may take their time-outs; what they
    // taught is then added to the account as it stands once the lock is held.
    auto account = open_account();
    if (!account)
        return std::unexpected(std::move(account.error()));
    AppData& known = account->data;
    if (known.is_empty())
        return fail(FailureKind::EmptyAccount);
    // Nodes learnt during this run are not asked in this run.
    const std::vector<std::string> sources =
        args.node ? std::vector<std::string>{*args.node} : known.validators;
    // The user learns what is added from these lines: when they cannot be shown, the fetch
    // stops and adds nothing.
    std::vector<std::string> learnt;
    for (const auto& source : sources) {
        if (auto shown = print_line("Fetching from " + escape_for_display(source)); !shown)
            return std::unexpected(std::move(shown.error()));
        auto urls = get_node_list(source);
        if (!urls) {
            if (auto shown = print_line("Failed to request " + escape_for_display(source)); !shown)
                return std::unexpected(std::move(shown.error()));
            continue;
        }
        for (const auto& url : *urls) {
            if (!known.add_validator(url))
                continue;
            if (auto shown = print_line("Added node: " + escape_for_display(url)); !shown)
                return std::unexpected(std::move(shown.error()));
            learnt.push_back(url);
        }
    }
    return change_initialised_account(account->typed,
                                      [&](AppData& data) -> Result<bool> {
                                          for (const auto& url : learnt)
                                              data.add_validator(url);
                                          return true;
                                      })
        .transform([](bool) { return Done{}; });
}

}  // namespace tamzo
