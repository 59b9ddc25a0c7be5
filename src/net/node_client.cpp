#include "src/net/node_client.hpp"

#include <nlohmann/json.hpp>

#include "core/network.hpp"
#include "core/text.hpp"
#include "src/net/http.hpp"
#include "src/net/url.hpp"

namespace tamzo {
namespace {

// A GET whose body, whatever the status, must read as the expected shape.
template <class Parse>
[[nodiscard]] auto get_and_read(const std::string& url, Parse parse)
    -> Result<typename decltype(parse(std::string_view{}))::value_type> {
    return http_request(url, std::nullopt).and_then([&](HttpAnswer&& answer) {
        using Value = typename decltype(parse(std::string_view{}))::value_type;
        if (answer.body_failure)
            return Result<Value>(std::unexpected(std::move(*answer.body_failure)));
        return parse(answer.body);
    });
}

// Reads the answer as it streams past, so that a huge or hostile one is never held as a whole
// tree; entries that will be dropped are not kept either.
class NodeListReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    // Returning false from a handler makes sax_parse stop at once and return false, so the first
    // value of a wrong kind ends the reading.
    bool null() override { return wrong_value(); }
    bool boolean(bool) override { return wrong_value(); }
    bool number_integer(number_integer_t) override { return wrong_value(); }
    bool number_unsigned(number_unsigned_t) override { return wrong_value(); }
    bool number_float(number_float_t, const string_t&) override { return wrong_value(); }
    bool binary(binary_t&) override { return wrong_value(); }
    bool start_object(std::size_t) override { return wrong_value(); }
    bool key(string_t&) override { return wrong_value(); }
    bool end_object() override { return wrong_value(); }
    bool start_array(std::size_t) override {
        // A second array start can only be a nested one, as the parser itself rejects text after
        // the outer array.
        if (in_array_)
            return wrong_value();
        in_array_ = true;
        return true;
    }
    bool end_array() override { return true; }
    bool string(string_t& value) override {
        if (!in_array_)
            return wrong_value();
        // Entries dropped below count too, so the limit bounds the work done and not just the
        // strings kept.
        if (++count_ > kMaxNodeListEntries) {
            error_ = "node list: more than " + std::to_string(kMaxNodeListEntries) + " entries";
            return false;
        }
        // An unfit entry is skipped without failing the list; the others are still returned.
        if (value.size() <= kMaxNodeEntryBytes && !has_control_character(value))
            urls_.push_back(std::move(value));
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        error_ = error.what();
        return false;
    }

    Result<std::vector<std::string>> result(bool parsed) {
        if (!parsed)
            return fail(FailureKind::Unreadable, error_.empty() ? "node list: unreadable" : error_);
        return std::move(urls_);
    }

  private:
    bool wrong_value() {
        // in_array_ tells the two cases apart: {"a":1} fails as not being an array, [1] as holding
        // something other than strings.
        error_ = in_array_ ? "node list: strings expected" : "node list: a JSON array expected";
        return false;
    }

    bool in_array_ = false;
    size_t count_ = 0;
    std::vector<std::string> urls_;
    std::string error_;
};

}  // namespace

Result<std::vector<std::string>> parse_node_list(std::string_view text) {
    NodeListReader reader;
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    return reader.result(parsed);
}

Result<CoinMap> get_coins(const std::string& node, const std::string& wallet) {
    // The wallet is typed text: it must stay one value of the query, whatever it holds.
    return get_and_read(node + "/client/coins?wallet=" + query_value(wallet), parse_coin_map);
}

// The coin goes into the query as the text to_hex makes of it.
Result<CoinInfo> get_coin_info(const std::string& node, const U256& coin) {
    return get_and_read(node + "/coin/info?coin=" + to_hex(coin), parse_coin_info);
}

CoinAnswer CoinQuestions::ask(const std::string& node, const U256& coin) {
    auto session = sessions_.try_emplace(node).first;
    auto response = session->second.get(node + "/coin/info?coin=" + to_hex(coin));
    const auto fault = [&](Failure&& failure) {
        if (failure.kind == FailureKind::Unresponsive)
            sessions_.erase(session);
        return std::unexpected(std::move(failure));
    };
    if (!response)
        return fault(std::move(response.error()));
    // The status alone tells: the node does not know the coin, whatever the page says.
    if (response->status == 404)
        return std::nullopt;
    if (response->status >= 500 && response->status <= 599)
        return fail(FailureKind::NodeError);
    if (response->body_failure)
        return fault(std::move(*response->body_failure));
    return parse_coin_info(response->body).transform([](const CoinInfo& info) {
        return std::optional<CoinInfo>(info);
    });
}

Result<std::vector<std::string>> get_node_list(const std::string& node) {
    return get_and_read(node + "/node/list", parse_node_list);
}

Status post_transactions(const std::string& node, const std::vector<Transaction>& group) {
    return http_request(node + "/client/send", dump_transactions(group))
        .and_then([](HttpAnswer&& answer) -> Status {
            // Only 200 means the node took the group; its body is not looked at then.
            if (answer.status == 200)
                return {};
            if (answer.body_failure || answer.body.empty())
                return fail(FailureKind::NodeError);
            return fail(FailureKind::NodeRefusal, std::move(answer.body));
        });
}

std::optional<CoinMap> first_coins(const std::vector<std::string>& nodes,
                                   const std::string& wallet) {
    return first_answer(nodes, [&](const std::string& node) { return get_coins(node, wallet); });
}

std::optional<CoinInfo> first_coin_info(const std::vector<std::string>& nodes, const U256& coin) {
    return first_answer(nodes, [&](const std::string& node) { return get_coin_info(node, coin); });
}

// Nodes are asked one after the other and a failure does not end the loop, so slow nodes add up
// their time limits. The failure texts are dropped; zero means no node accepted.
size_t post_to_every_node(const std::vector<std::string>& nodes,
                          const std::vector<Transaction>& group) {
    size_t accepted = 0;
    for (const auto& node : nodes) {
        if (post_transactions(node, group))
            ++accepted;
    }
    return accepted;
}

Result<std::optional<std::vector<Transaction>>> build_transactions(
    const Plan& plan, const U256& private_key, CoinMap coins,
    const std::vector<std::string>& nodes) {
    std::vector<Transaction> group;
    for (const PlanEntry& entry : plan) {
        auto coin = take_coin(coins, entry.order);
        if (!coin)
            return std::unexpected(std::move(coin.error()));
        auto info = first_coin_info(nodes, *coin);
        if (!info)
            return std::nullopt;
        auto transaction = sign_transaction(*coin, entry.addr, info->counter, private_key);
        if (!transaction)
            return std::unexpected(transaction.error());
        group.push_back(*transaction);
    }
    return group;
}

}  // namespace tamzo
