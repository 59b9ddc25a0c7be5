#include "core/coin.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/u256_json.hpp"

namespace tamzo {

using nlohmann::json;

uint64_t coin_order(const U256& coin, const U256& wallet) {
    const std::array<U256, 2> pair{coin, wallet};
    return leading_zeros(hash_values(pair));
}

std::expected<void, CoreError> validate_coin(const U256& coin, const U256& wallet) {
    if (coin.limbs[3] != wallet.limbs[3] || coin.limbs[2] != wallet.limbs[2]) {
        return std::unexpected(CoreError::CoinInvalid);
    }
    return {};
}

std::string coin_symbol(uint64_t order) {
    // Orders past Z wrap around the 256 codes; such letters are written as their UTF-8 form.
    const auto letter = static_cast<char32_t>((65 + order / 10) % 256);
    return encode_utf8(letter) + std::to_string(uint64_t{1} << (order % 10));
}

std::expected<uint64_t, CoreError> coin_order_from_symbol(std::string_view text) {
    const auto first = first_code_point(text);
    if (!first || first->value >= 0x80)
        return std::unexpected(CoreError::InvalidSymbol);
    const auto number = parse_u64_decimal(text.substr(first->length));
    if (!number)
        return std::unexpected(CoreError::InvalidSymbol);
    const auto trailing = static_cast<uint64_t>(std::countr_zero(*number));  // 64 for 0
    // Letters other than A..Z give orders no coin has; the arithmetic wraps on purpose.
    return uint64_t{first->value} * 10 - 650 + trailing;
}

namespace {

// Parses a whole text as one JSON value (surrounding white space allowed, nothing else).
// `on_key` sees the member names of the outermost object, in text order. A text nested deeper
// than any answer or cache is refused before its tree is built.
template <class OnKey>
[[nodiscard]] std::expected<json, std::string> parse_whole(std::string_view text, OnKey on_key) {
    if (json_nesting_exceeds(text)) {
        return std::unexpected("JSON nested deeper than " + std::to_string(kMaxJsonNesting) +
                               " levels");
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
        return std::unexpected(std::string(e.what()));
    }
}

[[nodiscard]] bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

[[nodiscard]] std::expected<uint64_t, std::string> read_u64(const json& value, const char* name) {
    if (!value.is_number_unsigned()) {
        return std::unexpected(std::string(name) + ": an unsigned 64-bit integer expected");
    }
    return value.get<uint64_t>();
}

[[nodiscard]] std::expected<U256, std::string> read_u256(const json& value, const char* name) {
    if (!value.is_string())
        return std::unexpected(std::string(name) + ": a hex string expected");
    auto parsed = from_hex(value.get_ref<const std::string&>());
    if (!parsed)
        return std::unexpected(std::string(name) + ": invalid hex text");
    return *parsed;
}

}  // namespace

std::expected<CoinMap, std::string> parse_coin_map_in_full(std::string_view text) {
    // A repeated order: the later member replaces the earlier (the JSON reader's own rule).
    auto parsed = parse_whole(text, [](const std::string&) {});
    if (!parsed)
        return std::unexpected(parsed.error());
    if (!parsed->is_object())
        return std::unexpected("coin map: a JSON object expected");
    CoinMap map;
    for (const auto& [key, coins] : parsed->items()) {
        // Only plain decimal digits name an order; parse_u64_decimal would also take a '+'.
        const auto order = all_digits(key) ? parse_u64_decimal(key) : std::nullopt;
        if (!order)
            return std::unexpected("coin map: invalid order \"" + key + "\"");
        if (!coins.is_array())
            return std::unexpected("coin map: an array of coins expected");
        auto& set = map[*order];
        for (const auto& coin : coins) {
            auto value = read_u256(coin, "coin");
            if (!value)
                return std::unexpected(value.error());
            set.insert(*value);
        }
    }
    return map;
}

namespace {

// A coin cache of a million coins is some 67 MB of text, read again by every save, and a
// document of a million strings costs several times the map itself. This reader takes the
// common form straight into the map: plain decimal keys, coin strings without escapes, ASCII
// only. It only ever accepts; on anything else it gives up and the full reader decides, so the
// two can never disagree on what a text means or on the error it gets.
class CoinMapScanner {
  public:
    explicit CoinMapScanner(std::string_view text) : text_(text) {}

    [[nodiscard]] std::optional<CoinMap> scan() {
        CoinMap map;
        std::vector<std::string_view> keys;
        if (!take('{'))
            return std::nullopt;
        if (!take('}')) {
            do {
                auto key = string();
                if (!key || !take(':') || !take('['))
                    return std::nullopt;
                // Two members of one name: the later replaces the earlier there.
                if (std::find(keys.begin(), keys.end(), *key) != keys.end())
                    return std::nullopt;
                keys.push_back(*key);
                const auto order = all_digits(*key) ? parse_u64_decimal(*key) : std::nullopt;
                if (!order)
                    return std::nullopt;
                auto& set = map[*order];
                if (!take(']')) {
                    do {
                        auto coin_text = string();
                        if (!coin_text)
                            return std::nullopt;
                        auto coin = read_coin(*coin_text);
                        if (!coin)
                            return std::nullopt;
                        // Written in ascending order, so the hint makes each insert O(1).
                        set.emplace_hint(set.end(), *coin);
                    } while (take(','));
                    if (!take(']'))
                        return std::nullopt;
                }
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        }
        skip_blanks();
        if (pos_ != text_.size())
            return std::nullopt;
        return map;
    }

  private:
    // Exactly 64 hex digits, as every writer of coins writes them; other forms (from_hex also
    // takes a '+' per group and ignores what follows 64 characters) go to the lenient reader.
    static std::optional<U256> read_coin(std::string_view text) {
        auto coin = from_hex_exact(text);
        if (!coin)
            coin = from_hex(text);
        if (!coin)
            return std::nullopt;
        return *coin;
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    bool take(char c) {
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // A string of printable ASCII without escapes; its raw text is then its value.
    std::optional<std::string_view> string() {
        if (!take('"'))
            return std::nullopt;
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                return text_.substr(start, pos_++ - start);
            }
            if (c == '\\' || c < 0x20 || c > 0x7E)
                return std::nullopt;
            ++pos_;
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

char* write_text(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

}  // namespace

std::expected<CoinMap, std::string> parse_coin_map(std::string_view text) {
    if (auto map = CoinMapScanner(text).scan())
        return std::move(*map);
    return parse_coin_map_in_full(text);
}

std::expected<CoinInfo, std::string> parse_coin_info(std::string_view text) {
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
        return std::unexpected("coin info: a repeated field");

    std::array<const json*, 3> fields{};
    if (parsed->is_object()) {
        for (size_t i = 0; i < kFields.size(); ++i) {
            auto it = parsed->find(kFields[i]);
            if (it == parsed->end()) {
                return std::unexpected(std::string("coin info: missing field ") + kFields[i]);
            }
            fields[i] = &*it;
        }
    } else if (parsed->is_array() && parsed->size() == 3) {
        for (size_t i = 0; i < 3; ++i)
            fields[i] = &(*parsed)[i];
    } else {
        return std::unexpected("coin info: an object or an array of three values expected");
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

std::string dump_coin_map(const CoinMap& map) {
    // Measured first, then written in place: a million coins make one allocation and no
    // per-character bounds checks.
    size_t size = 2;
    for (const auto& [order, coins] : map) {
        size += std::to_string(order).size() + 6 + 67 * coins.size();
        if (!coins.empty())
            --size;  // n coins, n - 1 commas
    }
    size -= map.empty() ? 0 : 1;  // n orders, n - 1 commas
    std::string out;
    out.resize_and_overwrite(size, [&](char* start, size_t) {
        char* p = start;
        *p++ = '{';
        bool first_order = true;
        for (const auto& [order, coins] : map) {
            if (!first_order)
                *p++ = ',';
            first_order = false;
            *p++ = '"';
            p = write_text(p, std::to_string(order));
            p = write_text(p, "\":[");
            bool first = true;
            for (const U256& coin : coins) {
                if (!first)
                    *p++ = ',';
                first = false;
                *p++ = '"';
                p = write_hex(p, coin);
                *p++ = '"';
            }
            *p++ = ']';
        }
        *p++ = '}';
        return static_cast<size_t>(p - start);
    });
    return out;
}

}  // namespace tamzo
