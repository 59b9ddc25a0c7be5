/*
 * Talks to validator nodes over HTTP. Reads go through get_and_read, which fetches a URL and hands
 * the body to a parser, so transport and parse failures both come back as a failed Result. Sending
 * posts the group as JSON and is judged by the status code first. The functions that take a list
 * of nodes build on these single-node calls: the lookups stop at the first node that answers
 * properly, while posting goes through the whole list.
 */
#include "src/node_client.hpp"

#include <nlohmann/json.hpp>

#include "src/http.hpp"

namespace tamzo {
namespace {

// A GET whose body, whatever the status, must read as the expected shape.
template <class Parse>
[[nodiscard]] auto get_and_read(const std::string& url, Parse parse)
    -> Result<typename decltype(parse(std::string_view{}))::value_type> {
    auto response = http_request(url, std::nullopt);
    if (!response)
        return std::unexpected(response.error());
    if (response->body_failure)
        return std::unexpected(*response->body_failure);
    auto value = parse(response->body);
    if (!value)
        return std::unexpected(Failure::passed_on(value.error()));
    return std::move(*value);
}

}  // namespace

// The list is taken whole or not at all: one element that is not a string refuses it. An empty
// array is valid and gives an empty list.
std::expected<std::vector<std::string>, std::string> parse_node_list(std::string_view text) {
    try {
        const auto parsed = nlohmann::json::parse(text);
        if (!parsed.is_array())
            return std::unexpected("node list: a JSON array expected");
        std::vector<std::string> urls;
        for (const auto& url : parsed) {
            if (!url.is_string())
                return std::unexpected("node list: strings expected");
            urls.push_back(url.get<std::string>());
        }
        return urls;
    } catch (const nlohmann::json::exception& e) {
        // Malformed JSON makes parse throw; the exception ends here and its text becomes the
        // error.
        return std::unexpected(std::string(e.what()));
    }
}

// An empty group gives "[]", and two transactions give "[{...},{...}]".
std::string dump_transactions(const std::vector<Transaction>& group) {
    std::string out = "[";
    for (const Transaction& t : group) {
        // Before the first transaction out holds just "[", size 1, so no comma is written; from
        // the second on it is longer.
        if (out.size() > 1)
            out += ',';
        out += "{\"coin\":\"" + to_hex(t.coin) + "\",\"addr\":\"" + to_hex(t.addr) +
               "\",\"sign_r\":\"" + to_hex(t.sign_r) + "\",\"sign_s\":\"" + to_hex(t.sign_s) +
               "\"}";
    }
    return out + "]";
}

Result<CoinMap> get_coins(const std::string& node, const std::string& wallet) {
    return get_and_read(node + "/client/coins?wallet=" + wallet, parse_coin_map);
}

Result<CoinInfo> get_coin_info(const std::string& node, const U256& coin) {
    return get_and_read(node + "/coin/info?coin=" + to_hex(coin), parse_coin_info);
}

Result<std::vector<std::string>> get_node_list(const std::string& node) {
    return get_and_read(node + "/node/list", parse_node_list);
}

Status post_transactions(const std::string& node, const std::vector<Transaction>& group) {
    auto response = http_request(node + "/client/send", dump_transactions(group));
    if (!response)
        return std::unexpected(response.error());
    // Only 200 means the node took the group; its body is not looked at then.
    if (response->status == 200)
        return {};
    // The node's own body text serves as the error message, with a fixed text in its place when
    // the body could not be read or is empty.
    if (response->body_failure || response->body.empty()) {
        return std::unexpected(Failure::passed_on("node error"));
    }
    return std::unexpected(Failure::passed_on(response->body));
}

// Nodes are asked in list order. Their individual failures are dropped, so the caller gets the
// same empty answer whether every node failed or the list was empty.
std::optional<CoinMap> first_coins(const std::vector<std::string>& nodes,
                                   const std::string& wallet) {
    for (const auto& node : nodes) {
        if (auto map = get_coins(node, wallet))
            return std::move(*map);
    }
    return std::nullopt;
}

std::optional<CoinInfo> first_coin_info(const std::vector<std::string>& nodes, const U256& coin) {
    for (const auto& node : nodes) {
        if (auto info = get_coin_info(node, coin))
            return *info;
    }
    return std::nullopt;
}

// A failing node does not stop the rest. The result lies between 0 and nodes.size(), and a node
// listed twice is posted to, and can be counted, twice.
size_t post_to_every_node(const std::vector<std::string>& nodes,
                          const std::vector<Transaction>& group) {
    size_t accepted = 0;
    for (const auto& node : nodes) {
        if (post_transactions(node, group))
            ++accepted;
    }
    return accepted;
}

}  // namespace tamzo
