// The account record's JSON text: written in pieces; read by the scanner of the common form, or
// else from the JSON reader's events, with its faults named in words of our own.
#include "src/store/appdata_json.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <utility>

#include "core/text.hpp"
#include "core/u256_json.hpp"
#include "core/wipe.hpp"
#include "src/store/record_reader.hpp"
#include "src/store/record_scanner.hpp"

namespace tamzo {

namespace {

using json = nlohmann::json;

// The text's fixed members, beside its wallets and nodes.
constexpr size_t kRecordOverhead = 512;

// A canonical hex text needs no escapes.
std::string in_quotes(std::string_view hex) {
    std::string text;
    text.reserve(hex.size() + 2);
    text.append("\"").append(hex).append("\"");
    return text;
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
    // Member order is free; derivation order first keeps the file stable between saves.
    const KeyMap& map = data.wallets_map;
    std::vector<bool> written(map.canonical().size());
    std::set<std::string_view> written_others;
    data.wallets_seq.for_each([&](std::string_view address, const U256* value) {
        if (value != nullptr) {
            auto at = map.position(*value);
            if (at && !written[*at]) {
                written[*at] = true;
                member(in_quotes(address), map.canonical()[*at].key);
            }
        } else if (auto found = map.others().find(address);
                   found != map.others().end() && written_others.insert(found->first).second) {
            member(json(address).dump(), found->second);
        }
    });
    for (size_t i = 0; i < appended.wallets.size(); ++i) {
        if (appended.new_in_map[i])
            member(in_quotes(to_hex(appended.wallets[i].address)), appended.wallets[i].private_key);
    }
    for (size_t i = 0; i < written.size(); ++i) {
        if (!written[i])
            member(in_quotes(to_hex(map.canonical()[i].address)), map.canonical()[i].key);
    }
    for (const auto& [address, key] : map.others()) {
        if (!written_others.contains(address))
            member(json(address).dump(), key);
    }
    auto item = [&](std::string_view quoted) {
        next();
        out.append(quoted);
    };
    out.append(R"(},"wallets_seq":[)");
    first = true;
    data.wallets_seq.for_each([&](std::string_view address, const U256* value) {
        item(value != nullptr ? in_quotes(address) : json(address).dump());
    });
    for (const auto& wallet : appended.wallets)
        item(in_quotes(to_hex(wallet.address)));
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
        return fail(FailureKind::Described, e.what());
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
            if (appended.new_in_map[i] && data.wallets_map.find(more[i].address) != nullptr)
                appended.new_in_map[i] = false;
        }
    }
    return appended;
}

RecordDigest::~RecordDigest() {
    wipe(&seed_, sizeof seed_);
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
    data.wallets_map.for_each(
        [&](std::string_view address, const U256& key) { digest.add_wallet(address, key); });
    for (size_t i = 0; i < appended.wallets.size(); ++i) {
        if (appended.new_in_map[i])
            digest.add_wallet(to_hex(appended.wallets[i].address), appended.wallets[i].private_key);
    }
    data.wallets_seq.for_each(
        [&](std::string_view address, const U256*) { digest.add_address(address); });
    for (const auto& wallet : appended.wallets)
        digest.add_address(to_hex(wallet.address));
    for (const auto& url : data.validators)
        digest.add_validator(url);
    return digest;
}

Status read_record_in_full(TextPieces& text, const TextFacts& facts, RecordSink& sink) {
    sink.reset();
    // The reader would take a NUL byte for the end of the text and skip a byte order mark; in
    // the file both are faults of the JSON text.
    if (facts.first_nul) {
        return std::unexpected(record_failure("syntax error: NUL byte at offset " +
                                              std::to_string(*facts.first_nul) +
                                              " of the JSON text"));
    }
    if (facts.byte_order_mark)
        return std::unexpected(
            record_failure("syntax error: byte order mark before the JSON text"));
    JsonNesting nesting;
    text.rewind();
    for (std::string_view piece = text.next(); !piece.empty() && !nesting.exceeded();
         piece = text.next()) {
        nesting.add(piece);
    }
    if (nesting.exceeded()) {
        return std::unexpected(record_failure("the JSON text is nested deeper than " +
                                              std::to_string(kMaxJsonNesting) + " levels"));
    }
    text.rewind();
    return read_record_exactly(text, sink);
}

void RecordInto::reserve_map() {
    try {
        data_.wallets_map.reserve(text_size_ / kWalletTextBytes);
    } catch (const std::bad_alloc&) {
        // A guess from the size alone; the wallets the text really holds may still fit.
    }
}

uint64_t bytes_to_open(uint64_t wallets, std::span<const std::string> validators) {
    // The decrypted chunks, the scanner's strings, what malloc rounds up, and a margin for what
    // one run maps beside another: measured, an account of 2.3 million wallets opened within a
    // megabyte of the room below.
    constexpr uint64_t kBuffers = uint64_t{4} << 20;
    uint64_t text = kRecordOverhead + wallets * kWalletTextBytes;
    uint64_t nodes = 0;
    for (const auto& url : validators) {
        text += url.size() + 3;
        nodes += sizeof(std::string) + url.size() + 1;
    }
    return KeyMap::bytes_for(text / kWalletTextBytes) + AddressList::bytes_for(wallets) + nodes +
           kBuffers;
}

}  // namespace tamzo
