// The account record's JSON text: written in pieces, read from the JSON reader's events, named
// in words of our own when it is faulty.
#include "src/store/appdata_json.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "core/text.hpp"
#include "core/u256_json.hpp"
#include "src/base/wipe.hpp"

namespace tamzo {

namespace {

using json = nlohmann::json;

constexpr size_t kBlock = 16;
constexpr std::array<const char*, 4> kMembers = {"seed", "wallets_map", "wallets_seq",
                                                 "validators"};

// Private keys travel through the JSON tree as strings; clear them before the tree goes. The
// walk keeps its own list of what is left to visit, so that the tree's depth costs no stack.
void wipe_strings(json& tree) {
    std::vector<json*> pending{&tree};
    while (!pending.empty()) {
        json* value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            wipe(value->get_ref<std::string&>());
        } else if (value->is_structured()) {
            for (auto& item : *value)
                pending.push_back(&item);
        }
    }
}

// The record's JSON text, which holds private keys: when its buffer must grow, the old one is
// wiped before it is freed, so no copy of a key is left behind in freed memory.
class SecretText final : public RecordText {
  public:
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(text_); }

    void reserve(size_t size) { grow(size); }
    [[nodiscard]] size_t size() const { return text_.size(); }
    void append(std::string_view piece) override {
        grow(text_.size() + piece.size());
        text_.append(piece);
    }
    // Appends a piece that is itself a secret, and wipes it.
    void append_wiped(std::string piece) override {
        append(piece);
        wipe(piece);
    }
    // The text; the caller wipes it.
    [[nodiscard]] std::string release() { return std::exchange(text_, std::string()); }

  private:
    void grow(size_t size) {
        if (size <= text_.capacity())
            return;
        std::string larger;
        larger.reserve(std::max(size, text_.capacity() * 2));
        larger.append(text_);
        wipe(text_);
        text_ = std::move(larger);
    }
    std::string text_;
};

// A first guess at the text's size, from the fixed members and a wallet's typical member:
// two 64-digit hex strings with their quotes, colon and comma, and the address once more in
// wallets_seq.
constexpr size_t kRecordOverhead = 512;
constexpr size_t kWalletBytes = 3 * 66 + 3;

// Every fault of the decrypted text is reported without any of that text: with the wrong
// password or a damaged file it may still hold most of the seed or of a private key.
Failure json_failure(std::string_view text) {
    return Failure::passed_on("the account file is corrupt or the password is wrong: " +
                              std::string(text));
}

// The reader's own description says where and what; its excerpt of the text ("last read") and
// anything after it go.
Failure parse_failure(const json::parse_error& error) {
    std::string_view text(error.what());
    if (size_t excerpt = text.find("; last read: "); excerpt != std::string_view::npos)
        text = text.substr(0, excerpt);
    return json_failure(text);
}

// Member values may be secrets, so what was wrong with one is said in words of our own.
Failure member_failure(std::string_view member, std::string_view expected) {
    return json_failure("invalid \"" + std::string(member) + "\", " + std::string(expected) +
                        " expected");
}

template <class Read>
bool read_member(Read read) {
    try {
        read();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

Result<AppData> record_from_tree(const json& tree) {
    if (!tree.is_object()) {
        return std::unexpected(json_failure(std::string("invalid type: ") + tree.type_name() +
                                            ", expected the account record object"));
    }
    for (const char* name : kMembers) {
        if (!tree.contains(name)) {
            return std::unexpected(json_failure(std::string("missing member \"") + name + "\""));
        }
    }
    const json& map = tree.at("wallets_map");
    if (!map.is_object()) {
        return std::unexpected(json_failure(std::string("invalid type: ") + map.type_name() +
                                            ", expected an object for \"wallets_map\""));
    }
    AppData data;
    if (!read_member([&] { data.seed = tree.at("seed").get<U256>(); }))
        return std::unexpected(member_failure("seed", "a hex string"));
    for (const auto& [address, key] : map.items()) {
        if (!read_member([&] { data.wallets_map[address] = key.get<U256>(); }))
            return std::unexpected(member_failure("wallets_map", "a hex string for each key"));
    }
    if (!read_member(
            [&] { data.wallets_seq = tree.at("wallets_seq").get<std::vector<std::string>>(); })) {
        return std::unexpected(member_failure("wallets_seq", "an array of strings"));
    }
    if (!read_member(
            [&] { data.validators = tree.at("validators").get<std::vector<std::string>>(); })) {
        return std::unexpected(member_failure("validators", "an array of strings"));
    }
    return data;
}

class RecordInto final : public RecordSink {
  public:
    explicit RecordInto(AppData& data) : data_(data) {}
    void seed(const U256& value) override { data_.seed = value; }
    void wallet(const std::string& address, const U256& key) override {
        data_.wallets_map[address] = key;
    }
    void address(const std::string& address) override { data_.wallets_seq.push_back(address); }
    void validator(const std::string& url) override { data_.validators.push_back(url); }

  private:
    AppData& data_;
};

// Reads the record straight from the parser's events into a sink, without building a tree:
// the tree of a record with many wallets costs more than the rest of loading together. It
// accepts only the record's own shape, nested no deeper than kMaxJsonNesting, and stops at
// anything else (a fault, a doubled member, a wrong type); the tree reader then runs to name the
// fault in its own words, so both accept exactly the same texts and read them to the same
// record.
class RecordReader : public nlohmann::json_sax<json> {
  public:
    explicit RecordReader(RecordSink& sink) : sink_(sink) {}

    [[nodiscard]] bool complete() const {
        return depth_ == 0 && std::all_of(seen_.begin(), seen_.end(), [](bool s) { return s; });
    }

    bool null() override { return in_other(); }
    bool boolean(bool) override { return in_other(); }
    bool number_integer(number_integer_t) override { return in_other(); }
    bool number_unsigned(number_unsigned_t) override { return in_other(); }
    bool number_float(number_float_t, const string_t&) override { return in_other(); }
    bool binary(binary_t&) override { return in_other(); }

    bool string(string_t& value) override {
        if (in_other())
            return true;
        if (depth_ == 1 && member_ == Member::Seed)
            return read_hex(value, [&](const U256& seed) { sink_.seed(seed); });
        if (depth_ != 2)
            return false;
        switch (member_) {
            case Member::WalletsMap:
                return read_hex(value, [&](const U256& key) { sink_.wallet(address_, key); });
            case Member::WalletsSeq:
                sink_.address(value);
                return true;
            case Member::Validators:
                sink_.validator(value);
                return true;
            default:
                return false;
        }
    }

    bool start_object(std::size_t) override {
        if (depth_ == 0 || in_other() || (depth_ == 1 && member_ == Member::WalletsMap))
            return deeper();
        return false;
    }
    bool start_array(std::size_t) override {
        if (in_other() ||
            (depth_ == 1 && (member_ == Member::WalletsSeq || member_ == Member::Validators))) {
            return deeper();
        }
        return false;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            auto found = std::find(kMembers.begin(), kMembers.end(), name);
            if (found == kMembers.end()) {
                member_ = Member::Other;
                return true;
            }
            auto index = static_cast<size_t>(found - kMembers.begin());
            if (seen_[index])
                return false;
            seen_[index] = true;
            member_ = static_cast<Member>(index);
            return true;
        }
        if (depth_ == 2 && member_ == Member::WalletsMap)
            address_ = name;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // In the order of kMembers.
    enum class Member { Seed, WalletsMap, WalletsSeq, Validators, Other };

    // A value inside a member that is not the record's: anything goes, but for its depth.
    [[nodiscard]] bool in_other() const { return depth_ >= 1 && member_ == Member::Other; }

    bool deeper() {
        if (depth_ == kMaxJsonNesting)
            return false;
        ++depth_;
        return true;
    }
    bool end() {
        --depth_;
        return true;
    }

    template <class Use>
    static bool read_hex(const std::string& text, Use use) {
        auto parsed = from_hex(text);
        if (!parsed)
            return false;
        use(*parsed);
        OPENSSL_cleanse(&*parsed, sizeof(U256));
        return true;
    }

    RecordSink& sink_;
    size_t depth_ = 0;
    Member member_ = Member::Other;
    std::array<bool, kMembers.size()> seen_{};
    std::string address_;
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

template <class Input>
bool read_record_from(Input first, Input last, RecordSink& sink) {
    RecordReader reader(sink);
    try {
        return json::sax_parse(std::move(first), std::move(last), &reader) && reader.complete();
    } catch (const json::exception&) {
        return false;
    }
}

std::string quoted_hex(const U256& value) {
    return "\"" + to_hex(value) + "\"";
}

// The record's text, piece by piece. Strings go through the JSON reader's own writer one at a
// time, so their escapes and the failure on text that is not UTF-8 (a json::exception) are
// exactly those of a whole-tree dump. A tree of the record would hold all of it once more, and the
// reader's object keeps its members in a list that it searches for every name added: building it
// was quadratic in the number of wallets.
void write_pieces(RecordText& out, const AppData& data, const Appended& appended) {
    out.append(R"({"seed":")");
    out.append_wiped(to_hex(data.seed));
    out.append(R"(","wallets_map":{)");
    bool first = true;
    auto next = [&] {
        out.append(first ? "" : ",");
        first = false;
    };
    auto member = [&](std::string_view quoted_address, const U256& key) {
        next();
        out.append(quoted_address);
        out.append(":\"");
        out.append_wiped(to_hex(key));
        out.append("\"");
    };
    std::unordered_set<std::string_view> written;
    written.reserve(data.wallets_map.size());
    // Member order is free; derivation order first keeps the file stable between saves.
    for (const auto& address : data.wallets_seq) {
        auto found = data.wallets_map.find(address);
        if (found != data.wallets_map.end() && written.insert(found->first).second)
            member(json(address).dump(), found->second);
    }
    for (size_t i = 0; i < appended.wallets.size(); ++i) {
        if (appended.new_in_map[i])
            member(quoted_hex(appended.wallets[i].address), appended.wallets[i].private_key);
    }
    for (const auto& [address, key] : data.wallets_map) {
        if (written.insert(address).second)
            member(json(address).dump(), key);
    }
    auto item = [&](std::string_view quoted) {
        next();
        out.append(quoted);
    };
    out.append(R"(},"wallets_seq":[)");
    first = true;
    for (const auto& address : data.wallets_seq)
        item(json(address).dump());
    for (const auto& wallet : appended.wallets)
        item(quoted_hex(wallet.address));
    out.append(R"(],"validators":[)");
    first = true;
    for (const auto& url : data.validators)
        item(json(url).dump());
    out.append("]}");
}

}  // namespace

Status write_record(RecordText& out, const AppData& data, const Appended& appended) {
    try {
        write_pieces(out, data, appended);
    } catch (const json::exception& e) {
        return std::unexpected(Failure::passed_on(e.what()));
    }
    return {};
}

Appended appended_to(const AppData& data, std::span<const WalletKeys> more) {
    Appended appended{more, std::vector<bool>(more.size(), true)};
    {
        std::vector<size_t> by_address(more.size());
        std::iota(by_address.begin(), by_address.end(), size_t{0});
        // Stable, so that of equal addresses the first derived comes first and is the one kept.
        std::stable_sort(by_address.begin(), by_address.end(),
                         [&](size_t a, size_t b) { return more[a].address < more[b].address; });
        for (size_t i = 1; i < by_address.size(); ++i) {
            if (more[by_address[i]].address == more[by_address[i - 1]].address)
                appended.new_in_map[by_address[i]] = false;
        }
    }
    if (!data.wallets_map.empty()) {
        for (size_t i = 0; i < more.size(); ++i) {
            if (appended.new_in_map[i] && data.wallets_map.contains(to_hex(more[i].address)))
                appended.new_in_map[i] = false;
        }
    }
    return appended;
}

std::string quoted_hex(const U256& value) {
    return "\"" + to_hex(value) + "\"";
}

RecordDigest::~RecordDigest() {
    OPENSSL_cleanse(&seed_, sizeof seed_);
}

void RecordDigest::add_wallet(std::string_view address, const U256& key) {
    uint64_t hash = hash_text(address);
    for (uint64_t limb : key.limbs)
        hash = mix(hash ^ limb);
    map_sum_ += hash;
    ++map_count_;
}

bool RecordDigest::operator==(const RecordDigest& other) const {
    return seed_ == other.seed_ && map_sum_ == other.map_sum_ && map_count_ == other.map_count_ &&
           sequence_ == other.sequence_ && validators_ == other.validators_;
}

// SplitMix64's finaliser: every input bit reaches every output bit.
uint64_t RecordDigest::mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    return x ^ (x >> 31);
}

uint64_t RecordDigest::hash_text(std::string_view text) {
    return mix(std::hash<std::string_view>{}(text) ^ text.size());
}

void RecordDigest::chain(Chain& list, std::string_view text) {
    list.hash = mix(list.hash ^ hash_text(text));
    ++list.count;
}

RecordDigest digest_of(const AppData& data, const Appended& appended) {
    RecordDigest digest;
    digest.seed(data.seed);
    for (const auto& [address, key] : data.wallets_map)
        digest.add_wallet(address, key);
    for (size_t i = 0; i < appended.wallets.size(); ++i) {
        if (appended.new_in_map[i])
            digest.add_wallet(to_hex(appended.wallets[i].address), appended.wallets[i].private_key);
    }
    for (const auto& address : data.wallets_seq)
        digest.add_address(address);
    for (const auto& wallet : appended.wallets)
        digest.add_address(to_hex(wallet.address));
    for (const auto& url : data.validators)
        digest.add_validator(url);
    return digest;
}

bool read_record(std::string_view text, RecordSink& sink) {
    return read_record_from(text.begin(), text.end(), sink);
}

bool read_record(TextPieces& text, RecordSink& sink) {
    return read_record_from(PieceBytes(text), PieceBytes(), sink);
}

Result<std::string> appdata_to_json(const AppData& data) {
    SecretText text;
    text.reserve(kRecordOverhead + data.wallets_map.size() * kWalletBytes);
    if (auto written = write_record(text, data, Appended{}); !written)
        return std::unexpected(written.error());
    // Room for the zero padding of the encryption, so that padding never moves the text to a
    // new block and leaves a copy behind.
    text.reserve((text.size() + kBlock - 1) / kBlock * kBlock);
    return text.release();
}

Result<AppData> appdata_from_json(std::string_view text) {
    // The reader keeps the last of two equal member names without a word, so doubled members of
    // the record are caught while parsing.
    std::unordered_set<std::string> seen;
    std::string doubled;
    auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key && doubled.empty()) {
            const auto& name = parsed.get_ref<const std::string&>();
            bool member = std::find(kMembers.begin(), kMembers.end(), name) != kMembers.end();
            if (member && !seen.insert(name).second)
                doubled = name;
        }
        return true;
    };
    // The reader would take a NUL byte for the end of the text and skip a byte order mark; in
    // the file both are faults of the JSON text.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(json_failure("syntax error: NUL byte at offset " +
                                            std::to_string(nul) + " of the JSON text"));
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(json_failure("syntax error: byte order mark before the JSON text"));
    }
    {
        AppData data;
        RecordInto into(data);
        if (read_record(text, into))
            return data;
    }
    if (json_nesting_exceeds(text)) {
        return std::unexpected(json_failure("the JSON text is nested deeper than " +
                                            std::to_string(kMaxJsonNesting) + " levels"));
    }
    json tree;
    try {
        tree = json::parse(text.begin(), text.end(), watch);
    } catch (const json::parse_error& e) {
        return std::unexpected(parse_failure(e));
    } catch (const json::exception& e) {
        // A number too large for the reader: its text quotes the number, which is cut off.
        std::string_view message(e.what());
        message = message.substr(0, message.find('\''));
        while (message.ends_with(' '))
            message.remove_suffix(1);
        return std::unexpected(json_failure(message));
    }
    Result<AppData> data =
        doubled.empty() ? record_from_tree(tree)
                        : std::unexpected(json_failure("duplicate member \"" + doubled + "\""));
    wipe_strings(tree);
    return data;
}

}  // namespace tamzo
