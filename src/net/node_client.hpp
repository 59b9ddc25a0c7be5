#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/coin.hpp"
#include "core/failure.hpp"
#include "core/transfer.hpp"
#include "core/u256.hpp"
#include "src/net/http.hpp"

// The four requests of the validator nodes' HTTP+JSON API, the two ways of walking the node
// list, and the signed group made from a plan with the counters the nodes report. Each request
// uses a new HTTP client with a 30 s limit, except a mining run's questions about its coins,
// which keep their connections; nothing is printed here.
namespace tamzo {

[[nodiscard]] Result<CoinMap> get_coins(const std::string& node, const std::string& wallet);
[[nodiscard]] Result<CoinInfo> get_coin_info(const std::string& node, const U256& coin);
// Accepted only on status 200; otherwise the failure is NodeRefusal with the body, or
// NodeError when there is none.
[[nodiscard]] Status post_transactions(const std::string& node,
                                       const std::vector<Transaction>& group);
[[nodiscard]] Result<std::vector<std::string>> get_node_list(const std::string& node);
// A node list answer is a stranger's text that ends up in the account file and on the
// terminal: longer entries are dropped, and a longer list is refused as a whole.
inline constexpr size_t kMaxNodeEntryBytes = 4096;
inline constexpr size_t kMaxNodeListEntries = 4096;

// The strict reader of a node-list answer: one JSON array of at most kMaxNodeListEntries
// strings. Only the entries that may be stored and shown are returned: those of at most
// kMaxNodeEntryBytes bytes without control characters (has_control_character). A failure is
// Unreadable.
[[nodiscard]] Result<std::vector<std::string>> parse_node_list(std::string_view text);

// A node's answer to whether it has recorded a coin: its record of the coin, or nothing when it
// answered 404, which is how a node says that it does not know the coin. A server error (5xx)
// is no answer, whatever its body (NodeError). A node that refused the connection or let the
// time limit pass fails as Unresponsive: asked again soon, it would most likely do the same.
using CoinAnswer = Result<std::optional<CoinInfo>>;

// Asks nodes about coins from one thread, on one kept connection per node. A node that stopped
// answering has its connection dropped: nothing is kept for a list of nodes that are gone.
class CoinQuestions {
  public:
    [[nodiscard]] CoinAnswer ask(const std::string& node, const U256& coin);

  private:
    std::unordered_map<std::string, HttpSession> sessions_;
};

// The wallet's coins as the first answering node lists them; nothing when none answered.
[[nodiscard]] std::optional<CoinMap> first_coins(const std::vector<std::string>& nodes,
                                                 const std::string& wallet);
[[nodiscard]] std::optional<CoinInfo> first_coin_info(const std::vector<std::string>& nodes,
                                                      const U256& coin);
// Every-node rule: the group goes to every node; returns how many accepted.
[[nodiscard]] size_t post_to_every_node(const std::vector<std::string>& nodes,
                                        const std::vector<Transaction>& group);

// One transaction per plan entry, in plan order, each with a different coin of the entry's order
// taken from (a copy of) `coins` (take_coin) and signed with the counter that the first
// answering node reports for it. A failure when the map lacks a coin of a planned order; nothing
// when no node answered a coin's information request.
[[nodiscard]] Result<std::optional<std::vector<Transaction>>> build_transactions(
    const Plan& plan, const U256& private_key, CoinMap coins,
    const std::vector<std::string>& nodes);

}  // namespace tamzo
