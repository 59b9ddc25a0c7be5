#include "core/coin.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/coin_map_text.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/u256_json.hpp"

namespace tamzo {

using nlohmann::json;

uint64_t coin_order(const U256& coin, const U256& wallet) {
    const std::array<U256, 2> pair{coin, wallet};
    return leading_zeros(hash_values(pair));
}

Result<void> validate_coin(const U256& coin, const U256& wallet) {
    if (coin.limbs[3] != wallet.limbs[3] || coin.limbs[2] != wallet.limbs[2]) {
        return fail(FailureKind::CoinInvalid);
    }
    return {};
}

std::string coin_symbol(uint64_t order) {
    // Orders past Z wrap around the 256 codes; such letters are written as their UTF-8 form.
    const auto letter = static_cast<char32_t>((65 + order / 10) % 256);
    return encode_utf8(letter) + std::to_string(uint64_t{1} << (order % 10));
}

Result<uint64_t> coin_order_from_symbol(std::string_view text) {
    const auto first = first_code_point(text);
    if (!first || first->value >= 0x80)
        return fail(FailureKind::InvalidSymbol);
    const auto number = parse_u64_decimal(text.substr(first->length));
    if (!number)
        return fail(FailureKind::InvalidSymbol);
    const auto trailing = static_cast<uint64_t>(std::countr_zero(*number));  // 64 for 0
    // Letters other than A..Z give orders no coin has; the arithmetic wraps on purpose.
    return uint64_t{first->value} * 10 - 650 + trailing;
}

namespace {

// What is wrong with a text from outside, as its reader says it.
[[nodiscard]] std::unexpected<Failure> unreadable(std::string what) {
    return fail(FailureKind::Unreadable, std::move(what));
}

// Parses a whole text as one JSON value (surrounding white space allowed, nothing else).
// `on_key` sees the member names of the outermost object, in text order. A text nested deeper
// than any answer or cache is refused before its tree is built.
template <class OnKey>
[[nodiscard]] Result<json> parse_whole(std::string_view text, OnKey on_key) {
    if (json_nesting_exceeds(text)) {
        return unreadable("JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    }
    json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            on_key(parsed.get_ref<const std::string&>());
        }
        return true;
    };
    try {
        return json::parse(text, callback);
    } catch (const json::exception& e) {
        return unreadable(std::string(e.what()));
    }
}

[[nodiscard]] Result<uint64_t> read_u64(const json& value, const char* name) {
    if (!value.is_number_unsigned()) {
        return unreadable(std::string(name) + ": an unsigned 64-bit integer expected");
    }
    return value.get<uint64_t>();
}

[[nodiscard]] Result<U256> read_u256(const json& value, const char* name) {
    if (!value.is_string())
        return unreadable(std::string(name) + ": a hex string expected");
    auto parsed = from_hex(value.get_ref<const std::string&>());
    if (!parsed)
        return unreadable(std::string(name) + ": invalid hex text");
    return *parsed;
}

}  // namespace

Result<CoinMap> parse_coin_map_in_full(std::string_view text) {
    // A repeated order: the later member replaces the earlier (the JSON reader's own rule).
    auto parsed = parse_whole(text, [](const std::string&) {});
    if (!parsed)
        return std::unexpected(parsed.error());
    if (!parsed->is_object())
        return unreadable("coin map: a JSON object expected");
    CoinMap map;
    std::vector<U256> read;
    for (const auto& [key, coins] : parsed->items()) {
        const auto order = order_of_key(key);
        if (!order)
            return unreadable("coin map: invalid order \"" + key + "\"");
        if (!coins.is_array())
            return unreadable("coin map: an array of coins expected");
        read.clear();
        for (const auto& coin : coins) {
            auto value = read_u256(coin, "coin");
            if (!value)
                return std::unexpected(value.error());
            read.push_back(*value);
        }
        // Names that differ ("3", "03") may give one order: its coins are all of theirs.
        std::sort(read.begin(), read.end());
        map[*order].insert_sorted(read);
    }
    return map;
}

Result<CoinInfo> parse_coin_info(std::string_view text) {
    bool repeated = false;
    std::array<int, 3> seen{};
    static constexpr std::array<const char*, 3> kFields{"owner", "order", "counter"};
    auto parsed = parse_whole(text, [&](const std::string& key) {
        for (size_t i = 0; i < kFields.size(); ++i) {
            if (key == kFields[i] && ++seen[i] > 1)
                repeated = true;
        }
    });
    if (!parsed)
        return std::unexpected(parsed.error());
    if (repeated)
        return unreadable("coin info: a repeated field");

    std::array<const json*, 3> fields{};
    if (parsed->is_object()) {
        for (size_t i = 0; i < kFields.size(); ++i) {
            auto it = parsed->find(kFields[i]);
            if (it == parsed->end()) {
                return unreadable(std::string("coin info: missing field ") + kFields[i]);
            }
            fields[i] = &*it;
        }
    } else if (parsed->is_array() && parsed->size() == 3) {
        for (size_t i = 0; i < 3; ++i)
            fields[i] = &(*parsed)[i];
    } else {
        return unreadable("coin info: an object or an array of three values expected");
    }
    auto owner = read_u256(*fields[0], kFields[0]);
    if (!owner)
        return std::unexpected(owner.error());
    auto order = read_u64(*fields[1], kFields[1]);
    if (!order)
        return std::unexpected(order.error());
    auto counter = read_u64(*fields[2], kFields[2]);
    if (!counter)
        return std::unexpected(counter.error());
    return CoinInfo{*owner, *order, *counter};
}

}  // namespace tamzo
