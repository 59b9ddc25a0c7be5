/*
 * Converts account records to and from JSON text and encrypted files held in memory, and reads
 * JSON a second, independent way to compare with. The independent path refuses inputs the JSON
 * library would let pass, parses the rest into one tree and copies the four members out of it. The
 * other conversions run the store's own writer and readers over small in-memory adapters for
 * ciphertext, text pieces and output. Real files are saved through the account lock and checked by
 * digest.
 */
#include "tests/support/appdata.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/text.hpp"
#include "core/u256_json.hpp"
#include "src/store/appdata_change.hpp"
#include "src/store/appdata_file.hpp"
#include "src/store/appdata_json.hpp"
#include "src/store/record_scanner.hpp"

namespace tamzo {

namespace {

using json = nlohmann::json;

constexpr std::array<const char*, 4> kMembers = {"seed", "wallets_map", "wallets_seq",
                                                 "validators"};

Failure json_failure(std::string_view text) {
    return Failure(FailureKind::CorruptAccount, std::string(text));
}

Failure member_failure(std::string_view member, std::string_view expected) {
    return json_failure("invalid \"" + std::string(member) + "\", " + std::string(expected) +
                        " expected");
}

// Turns the JSON library's exceptions, such as a wrong type in get, into false so that the caller
// can name the member; other exceptions pass through.
template <class Read>
bool read_member(Read read) {
    try {
        read();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// The order of the checks decides which fault is reported: a record that lacks "seed" and whose
// "validators" is a number fails for the missing member.
Result<AppData> record_from_tree(const json& tree) {
    if (!tree.is_object()) {
        return std::unexpected(json_failure(std::string("invalid type: ") + tree.type_name() +
                                            ", expected the account record object"));
    }
    // Ensures that the at() calls below find their member; the one for wallets_map stands outside
    // read_member, so its exception would escape.
    for (const char* name : kMembers) {
        if (!tree.contains(name))
            return std::unexpected(json_failure(std::string("missing member \"") + name + "\""));
    }
    const json& map = tree.at("wallets_map");
    // items() walks arrays too, with indices as keys, so without this check ["AB"] would be taken
    // as a wallet with address "0".
    if (!map.is_object()) {
        return std::unexpected(json_failure(std::string("invalid type: ") + map.type_name() +
                                            ", expected an object for \"wallets_map\""));
    }
    AppData data;
    if (!read_member([&] { data.seed = tree.at("seed").get<U256>(); }))
        return std::unexpected(member_failure("seed", "a hex string"));
    for (const auto& [address, key] : map.items()) {
        if (!read_member([&] { data.wallets_map.set(address, key.get<U256>()); }))
            return std::unexpected(member_failure("wallets_map", "a hex string for each key"));
    }
    if (!read_member([&] {
            for (const auto& address : tree.at("wallets_seq").get<std::vector<std::string>>())
                data.wallets_seq.push_back(address);
        })) {
        return std::unexpected(member_failure("wallets_seq", "an array of strings"));
    }
    if (!read_member(
            [&] { data.validators = tree.at("validators").get<std::vector<std::string>>(); })) {
        return std::unexpected(member_failure("validators", "an array of strings"));
    }
    return data;
}

}  // namespace

bool same_record(const AppData& a, const AppData& b) {
    return a.seed == b.seed && a.wallets_map == b.wallets_map && a.wallets_seq == b.wallets_seq &&
           a.validators == b.validators;
}

Result<AppData> record_from_whole_tree(std::string_view text) {
    // The JSON library takes a NUL byte for the end of its input, so whatever follows one would go
    // unread.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(json_failure("syntax error: NUL byte at offset " +
                                            std::to_string(nul) + " of the JSON text"));
    }
    // The library skips a byte order mark silently, so it has to be refused before the parse.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(json_failure("syntax error: byte order mark before the JSON text"));
    if (json_nesting_exceeds(text)) {
        return std::unexpected(json_failure("the JSON text is nested deeper than " +
                                            std::to_string(kMaxJsonNesting) + " levels"));
    }
    std::set<std::string> seen;
    std::string doubled;
    // The tree keeps one value for a repeated name, so repeats are caught while parsing. Depth 1
    // means the outermost object's own keys: a second "seed" inside a nested object does not
    // count, nor does a repeated name outside kMembers.
    auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key && doubled.empty()) {
            const auto& name = parsed.get_ref<const std::string&>();
            bool member = std::find(kMembers.begin(), kMembers.end(), name) != kMembers.end();
            if (member && !seen.insert(name).second)
                doubled = name;
        }
        return true;
    };
    json tree;
    try {
        tree = json::parse(text.begin(), text.end(), watch);
    } catch (const json::parse_error& e) {
        std::string_view message(e.what());
        // Drops the tail in which the library quotes what it last read, to keep that piece of the
        // text out of the failure; without such a tail, find gives npos and the message stays
        // whole.
        message = message.substr(0, message.find("; last read: "));
        return std::unexpected(json_failure(message));
    } catch (const json::exception& e) {
        std::string_view message(e.what());
        // Cuts at the first quote for the same reason: "number overflow parsing '1e999'" ends as
        // "number overflow parsing".
        message = message.substr(0, message.find('\''));
        while (message.ends_with(' '))
            message.remove_suffix(1);
        return std::unexpected(json_failure(message));
    }
    // Looked at only after the parse, so a syntax error anywhere takes precedence over a repeated
    // member.
    if (!doubled.empty())
        return std::unexpected(json_failure("duplicate member \"" + doubled + "\""));
    return record_from_tree(tree);
}

namespace {

// Bytes in memory as an account file's.
class MemoryCiphertext final : public Ciphertext {
  public:
    explicit MemoryCiphertext(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] size_t size() const override { return bytes_.size(); }
    // A 40-byte file read with room for 16 gives 16, 16, 8 and then 0 at the end.
    [[nodiscard]] Result<size_t> read(char* out, size_t room) override {
        const size_t n = std::min(room, bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, n, out);
        at_ += n;
        return n;
    }
    [[nodiscard]] Status rewind() override {
        at_ = 0;
        return {};
    }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// A record's text collected whole; the tests' records hold no secret worth wiping.
class PlainText final : public RecordText {
  public:
    void append(std::string_view piece) override { text.append(piece); }
    void append_wiped(std::string piece) override { text.append(piece); }
    std::string text;
};

// A text in memory, in one piece.
class WholeText final : public TextPieces {
  public:
    explicit WholeText(std::string_view text) : text_(text) {}
    // Hands out the whole text once, then empty views until rewind.
    std::string_view next() override { return std::exchange(left_, std::string_view()); }
    void rewind() override { left_ = text_; }

  private:
    std::string_view text_;
    // Initialised from text_, which therefore has to be declared first.
    std::string_view left_ = text_;
};

}  // namespace

Result<std::string> encrypt_appdata(const AppData& data, std::string_view password) {
    std::string file;
    auto put = [&](std::string_view piece) -> Status {
        file.append(piece);
        return {};
    };
    // Runs only on success; after a failure the partly filled file is dropped and the error
    // returned.
    return write_encrypted(data, Appended{}, password, put).transform([&](size_t) {
        return std::move(file);
    });
}

Result<AppData> decrypt_appdata(std::string_view file, std::string_view password) {
    MemoryCiphertext bytes(file);
    return read_appdata(bytes, password);
}

Status file_holds_record(const std::string& path, std::string_view password, const AppData& data,
                         std::span<const WalletKeys> more) {
    return reads_back_as(path, password, digest_of(data, appended_to(data, more)));
}

Result<std::string> appdata_to_json(const AppData& data) {
    PlainText out;
    return write_record(out, data, Appended{}).transform([&] { return std::move(out.text); });
}

Result<AppData> appdata_from_json(std::string_view text) {
    AppData data;
    // Fills data in place, so whichever reader succeeds, data is the result.
    RecordInto into(data, text.size());
    WholeText pieces(text);
    // The scanner leaves UTF-8 to its caller; the JSON reader checks it in strings.
    if (is_valid_utf8(text) && scan_record(pieces, into, false))
        return data;
    TextFacts facts;
    if (size_t nul = text.find('\0'); nul != std::string_view::npos)
        facts.first_nul = nul;
    facts.byte_order_mark = text.starts_with("\xEF\xBB\xBF");
    return read_record_in_full(pieces, facts, into).transform([&] { return std::move(data); });
}

}  // namespace tamzo

namespace tamzo::test {

Status save_account(const AppData& data, std::string_view password,
                    std::span<const WalletKeys> more) {
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    // The lock is a local, so it is still held while save runs.
    return lock->save(data, password, more);
}

}  // namespace tamzo::test
