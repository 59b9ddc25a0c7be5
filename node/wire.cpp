/*
 * Turns coin records, errors and whole ledgers into JSON text and reads ledgers back. The writers
 * use ordered JSON where member order matters. Reading goes through read_json, and the checks
 * inside it report bad input by throwing the JSON library's own exceptions, which read_json hands
 * to the caller as error text.
 */
#include "node/wire.hpp"

#include <nlohmann/json.hpp>

#include "core/u256_json.hpp"

namespace tamzo::node {

namespace {

using nlohmann::json;

// Exceptions of the JSON reader end here and become error texts.
template <class T, class Read>
std::expected<T, std::string> read_json(std::string_view text, Read read) {
    try {
        return read(json::parse(text));
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Without the type check, get would convert silently: -1 would become 18446744073709551615. A
// missing member makes at() throw, which read_json also catches.
uint64_t member_u64(const json& object, const char* name) {
    const json& value = object.at(name);
    if (!value.is_number_unsigned()) {
        throw json::type_error::create(302, std::string(name) + " must be an unsigned number",
                                       &value);
    }
    return value.get<uint64_t>();
}

void require(bool condition, const char* what, const json& value) {
    if (!condition)
        throw json::type_error::create(302, what, &value);
}

}  // namespace

std::string dump_coin_info(const CoinRecord& record) {
    // Plain json sorts its keys and would write counter, order, owner.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["owner"] = to_hex(record.owner);
    out["order"] = record.order;
    out["counter"] = record.counter;
    return out.dump();
}

std::string dump_error(std::string_view text) {
    json out = json::object();
    out["error"] = std::string(text);
    // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_ledger(const Ledger& ledger) {
    // Starts as an array so that an empty ledger gives "coins":[]; a null here would be refused by
    // parse_ledger.
    nlohmann::ordered_json coins = nlohmann::ordered_json::array();
    for (const auto& [coin, record] : ledger.records()) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["coin"] = to_hex(coin);
        entry["owner"] = to_hex(record.owner);
        entry["order"] = record.order;
        entry["counter"] = record.counter;
        coins.push_back(std::move(entry));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["coins"] = std::move(coins);
    return out.dump();
}

std::expected<Ledger, std::string> parse_ledger(std::string_view text, uint64_t min_order) {
    return read_json<Ledger>(text, [min_order](const json& all) {
        require(all.is_object(), "a saved ledger must be a JSON object", all);
        const json& coins = all.at("coins");
        require(coins.is_array(), "coins must be a JSON array", coins);
        // The minimum order isn't part of the saved text; the caller supplies it on each load.
        Ledger ledger(min_order);
        for (const json& entry : coins) {
            require(entry.is_object(), "a coin record must be a JSON object", entry);
            const U256 coin = entry.at("coin").get<U256>();
            // Checked before restore, so a repeated coin fails the whole load and no partly filled
            // ledger is returned.
            require(!ledger.find(coin), "a coin is recorded twice", entry);
            ledger.restore(coin, CoinRecord{.owner = entry.at("owner").get<U256>(),
                                            .order = member_u64(entry, "order"),
                                            .counter = member_u64(entry, "counter")});
        }
        return ledger;
    });
}

}  // namespace tamzo::node
