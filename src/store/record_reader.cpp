// The record from the JSON reader's events. A tree of the text would keep every member and cost
// several times the text; this reader keeps what the record needs and, for the faults, the few
// facts that decide which one a tree would show first.
#include "src/store/record_reader.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "core/wipe.hpp"

namespace tamzo {

namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, 4> kMembers = {"seed", "wallets_map", "wallets_seq",
                                                      "validators"};
enum Member : size_t { kSeed, kWalletsMap, kWalletsSeq, kValidators, kOther };

// The reader's own description says where and what; its excerpt of the text ("last read") and
// anything after it go. A number too large for the reader is another kind of exception, whose
// text quotes the number: that is cut off.
Failure reader_failure(const nlohmann::detail::exception& error) {
    std::string_view text(error.what());
    if (dynamic_cast<const json::parse_error*>(&error) != nullptr) {
        if (size_t excerpt = text.find("; last read: "); excerpt != std::string_view::npos)
            text = text.substr(0, excerpt);
        return record_failure(text);
    }
    text = text.substr(0, text.find('\''));
    while (text.ends_with(' '))
        text.remove_suffix(1);
    return record_failure(text);
}

// Member values may be secrets, so what was wrong with one is said in words of our own.
Failure member_failure(std::string_view member, std::string_view expected) {
    return record_failure("invalid \"" + std::string(member) + "\", " + std::string(expected) +
                          " expected");
}

// The type names of the JSON reader, as its own messages give them.
const char* type_name(json::value_t type) {
    return json(type).type_name();
}

class ExactReader final : public nlohmann::json_sax<json> {
  public:
    explicit ExactReader(RecordSink& sink) : sink_(sink) {}

    // The first fault, in the order in which a tree of the text shows them.
    [[nodiscard]] std::optional<Failure> fault() const {
        if (parse_failure_)
            return parse_failure_;
        if (!doubled_.empty())
            return record_failure("duplicate member \"" + doubled_ + "\"");
        if (root_ != json::value_t::object) {
            return record_failure(std::string("invalid type: ") + type_name(root_) +
                                  ", expected the account record object");
        }
        for (size_t member = 0; member < kMembers.size(); ++member) {
            if (types_[member] == json::value_t::discarded)
                return record_failure("missing member \"" + std::string(kMembers[member]) + "\"");
        }
        if (types_[kWalletsMap] != json::value_t::object) {
            return record_failure(std::string("invalid type: ") + type_name(types_[kWalletsMap]) +
                                  ", expected an object for \"wallets_map\"");
        }
        if (!seed_read_)
            return member_failure("seed", "a hex string");
        if (!unread_keys_.empty())
            return member_failure("wallets_map", "a hex string for each key");
        if (types_[kWalletsSeq] != json::value_t::array || !all_strings_[kWalletsSeq])
            return member_failure("wallets_seq", "an array of strings");
        if (types_[kValidators] != json::value_t::array || !all_strings_[kValidators])
            return member_failure("validators", "an array of strings");
        return std::nullopt;
    }

    bool null() override { return value(json::value_t::null); }
    bool boolean(bool) override { return value(json::value_t::boolean); }
    bool number_integer(number_integer_t) override { return value(json::value_t::number_integer); }
    bool number_unsigned(number_unsigned_t) override {
        return value(json::value_t::number_unsigned);
    }
    bool number_float(number_float_t, const string_t&) override {
        return value(json::value_t::number_float);
    }
    bool binary(binary_t&) override { return value(json::value_t::binary); }

    bool string(string_t& text) override {
        if (depth_ == 1 && member_ == kSeed) {
            seed_read_ = read_hex(text, [&](const U256& seed) { sink_.seed(seed); });
        } else if (depth_ == 2 && member_ == kWalletsMap) {
            if (read_hex(text, [&](const U256& key) { sink_.wallet(key_, key); }))
                unread_keys_.erase(key_);
            else
                unread_keys_.insert(key_);
        } else if (depth_ == 2 && member_ == kWalletsSeq) {
            sink_.address(text);
        } else if (depth_ == 2 && member_ == kValidators) {
            sink_.validator(text);
        }
        return value(json::value_t::string);
    }

    bool start_object(std::size_t) override {
        value(json::value_t::object);
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        value(json::value_t::array);
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            auto found = std::find(kMembers.begin(), kMembers.end(), name);
            member_ = static_cast<Member>(found - kMembers.begin());
            if (member_ != kOther) {
                // The reader keeps the last of two equal names without a word.
                if (types_[member_] != json::value_t::discarded && doubled_.empty())
                    doubled_ = name;
            }
        } else if (depth_ == 2 && member_ == kWalletsMap) {
            key_ = name;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        parse_failure_ = reader_failure(error);
        return false;
    }

  private:
    // A value begins at the current depth: the text itself, a member of the record, or an item
    // of one of its members.
    bool value(json::value_t type) {
        if (depth_ == 0) {
            root_ = type;
        } else if (depth_ == 1 && root_ == json::value_t::object && member_ != kOther) {
            types_[member_] = type;
        } else if (depth_ == 2 && type != json::value_t::string) {
            // The map's keys and the lists' items must be strings; a string was taken above.
            if (member_ == kWalletsMap)
                unread_keys_.insert(key_);
            else if (member_ == kWalletsSeq || member_ == kValidators)
                all_strings_[member_] = false;
        }
        return true;
    }

    template <class Use>
    static bool read_hex(const std::string& text, Use use) {
        auto parsed = from_hex(text);
        if (!parsed)
            return false;
        use(*parsed);
        wipe(&*parsed, sizeof(U256));
        return true;
    }

    RecordSink& sink_;
    size_t depth_ = 0;
    json::value_t root_ = json::value_t::discarded;
    Member member_ = kOther;
    // discarded: the member was not met.
    std::array<json::value_t, kMembers.size()> types_{
        json::value_t::discarded, json::value_t::discarded, json::value_t::discarded,
        json::value_t::discarded};
    std::array<bool, kMembers.size()> all_strings_{true, true, true, true};
    bool seed_read_ = false;
    std::string key_;
    // Names of the map whose last value so far is no hex string; the last value is the one a
    // tree keeps.
    std::set<std::string, std::less<>> unread_keys_;
    std::string doubled_;
    std::optional<Failure> parse_failure_;
};

// An input iterator over a text given in pieces, for the JSON reader; a default one is the end.
class PieceBytes {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    PieceBytes() = default;
    explicit PieceBytes(TextPieces& text) : text_(&text), piece_(text.next()) {}
    char operator*() const { return piece_.front(); }
    PieceBytes& operator++() {
        piece_.remove_prefix(1);
        if (piece_.empty())
            piece_ = text_->next();
        return *this;
    }
    PieceBytes operator++(int) {
        PieceBytes before = *this;
        ++*this;
        return before;
    }
    bool operator==(const PieceBytes& other) const {
        return piece_.empty() == other.piece_.empty();
    }

  private:
    TextPieces* text_ = nullptr;
    std::string_view piece_;
};

}  // namespace

Failure record_failure(std::string_view what) {
    return Failure(FailureKind::CorruptAccount, std::string(what));
}

Status read_record_exactly(TextPieces& text, RecordSink& sink) {
    ExactReader reader(sink);
    try {
        (void)json::sax_parse(PieceBytes(text), PieceBytes(), &reader);
    } catch (const json::exception& e) {
        return std::unexpected(reader_failure(e));
    }
    if (auto fault = reader.fault())
        return std::unexpected(*fault);
    return {};
}

}  // namespace tamzo
