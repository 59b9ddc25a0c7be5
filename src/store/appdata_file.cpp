#include "src/store/appdata_file.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>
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

// Only the first 16 bytes of the password count; a shorter one is filled up with zero bytes.
class AesKey {
  public:
    explicit AesKey(std::string_view password) {
        for (size_t i = 0; i < kBlock && i < password.size(); ++i) {
            bytes_[i] = static_cast<unsigned char>(password[i]);
        }
    }
    ~AesKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    AesKey(const AesKey&) = delete;
    AesKey& operator=(const AesKey&) = delete;
    [[nodiscard]] const unsigned char* data() const { return bytes_.data(); }

  private:
    std::array<unsigned char, kBlock> bytes_{};
};

// Every block on its own (ECB), no padding of OpenSSL's: the input is whole blocks already.
Result<std::string> aes_128_ecb(std::string_view input, std::string_view password, bool encrypt) {
    std::string output(input.size(), '\0');
    if (input.empty())
        return output;
    AesKey key(password);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    int written = 0;
    int finished = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    bool ok = ctx != nullptr &&
              EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
              EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx.get(), out + written, &finished) == 1 &&
              static_cast<size_t>(written + finished) == input.size();
    if (!ok) {
        wipe(output);
        return std::unexpected(Failure::other("the AES cipher failed"));
    }
    return output;
}

// Private keys travel through the JSON trees as strings; clear them before the trees go.
template <class Json>
void wipe_strings(Json& value) {
    if (value.is_string()) {
        wipe(value.template get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value)
            wipe_strings(item);
    }
}

// The record's JSON text, which holds private keys: when its buffer must grow, the old one is
// wiped before it is freed, so no copy of a key is left behind in freed memory.
class SecretText {
  public:
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(text_); }

    void reserve(size_t size) { grow(size); }
    [[nodiscard]] size_t size() const { return text_.size(); }
    void append(std::string_view piece) {
        grow(text_.size() + piece.size());
        text_.append(piece);
    }
    // Appends a piece that is itself a secret, and wipes it.
    void append_wiped(std::string piece) {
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

// Reads the record straight from the parser's events, without building a tree: the tree of a
// record with many wallets costs more than the rest of loading together. It accepts only the
// record's own shape and stops at anything else (a fault, a doubled member, a wrong type), and
// the tree reader then runs to name the fault in its own words; so both accept exactly the
// same texts and read them to the same record.
class RecordReader : public nlohmann::json_sax<json> {
  public:
    explicit RecordReader(AppData& data) : data_(data) {}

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
            return read_hex(value, data_.seed);
        if (depth_ != 2)
            return false;
        switch (member_) {
            case Member::WalletsMap:
                return read_hex(value, data_.wallets_map[address_]);
            case Member::WalletsSeq:
                data_.wallets_seq.push_back(value);
                return true;
            case Member::Validators:
                data_.validators.push_back(value);
                return true;
            default:
                return false;
        }
    }

    bool start_object(std::size_t) override {
        if (depth_ == 0 || in_other() || (depth_ == 1 && member_ == Member::WalletsMap)) {
            ++depth_;
            return true;
        }
        return false;
    }
    bool start_array(std::size_t) override {
        if (in_other() ||
            (depth_ == 1 && (member_ == Member::WalletsSeq || member_ == Member::Validators))) {
            ++depth_;
            return true;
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

    // A value inside a member that is not the record's: anything goes.
    [[nodiscard]] bool in_other() const { return depth_ >= 1 && member_ == Member::Other; }

    bool end() {
        --depth_;
        return true;
    }

    static bool read_hex(const std::string& text, U256& value) {
        auto parsed = from_hex(text);
        if (!parsed)
            return false;
        value = *parsed;
        return true;
    }

    AppData& data_;
    int depth_ = 0;
    Member member_ = Member::Other;
    std::array<bool, kMembers.size()> seen_{};
    std::string address_;
};

}  // namespace

bool same_record(const AppData& a, const AppData& b) {
    return a.seed == b.seed && a.wallets_map == b.wallets_map && a.wallets_seq == b.wallets_seq &&
           a.validators == b.validators;
}

Result<std::string> appdata_to_json(const AppData& data) {
    // Written piece by piece: a JSON object tree of the reader keeps its members in a list and
    // looks every new name up in it, which made saving quadratic in the number of wallets.
    // Strings go through the reader's own writer one at a time, so their escapes and the
    // failure on text that is not UTF-8 stay exactly those of a whole-tree dump.
    SecretText text;
    text.reserve(kRecordOverhead + data.wallets_map.size() * kWalletBytes);
    try {
        text.append(R"({"seed":")");
        text.append_wiped(to_hex(data.seed));
        text.append(R"(","wallets_map":{)");
        std::unordered_set<std::string_view> written;
        written.reserve(data.wallets_map.size());
        bool first = true;
        auto member = [&](const std::string& address, const U256& key) {
            if (!written.insert(address).second)
                return;
            text.append(first ? "" : ",");
            first = false;
            text.append(json(address).dump());
            text.append(":\"");
            text.append_wiped(to_hex(key));
            text.append("\"");
        };
        // Member order is free; derivation order first keeps the file stable between saves.
        for (const auto& address : data.wallets_seq) {
            if (auto found = data.wallets_map.find(address); found != data.wallets_map.end())
                member(found->first, found->second);
        }
        for (const auto& [address, key] : data.wallets_map)
            member(address, key);
        text.append(R"(},"wallets_seq":)");
        text.append(json(data.wallets_seq).dump());
        text.append(R"(,"validators":)");
        text.append(json(data.validators).dump());
        text.append("}");
    } catch (const json::exception& e) {
        return std::unexpected(Failure::passed_on(e.what()));
    }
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
        RecordReader reader(data);
        bool read = false;
        try {
            read = json::sax_parse(text.begin(), text.end(), &reader) && reader.complete();
        } catch (const json::exception&) {
            read = false;
        }
        if (read)
            return data;
    }
    json tree;
    try {
        tree = json::parse(text.begin(), text.end(), watch);
    } catch (const json::parse_error& e) {
        return std::unexpected(parse_failure(e));
    } catch (const json::exception& e) {
        // A number too large for the reader: its text quotes the number, which is cut off.
        std::string_view text(e.what());
        text = text.substr(0, text.find('\''));
        while (text.ends_with(' '))
            text.remove_suffix(1);
        return std::unexpected(json_failure(text));
    }
    Result<AppData> data =
        doubled.empty() ? record_from_tree(tree)
                        : std::unexpected(json_failure("duplicate member \"" + doubled + "\""));
    wipe_strings(tree);
    return data;
}

Result<std::string> encrypt_appdata(const AppData& data, std::string_view password) {
    auto text = appdata_to_json(data);
    if (!text)
        return text;
    WipedString plain(std::move(*text));
    size_t padded = (plain.get().size() + kBlock - 1) / kBlock * kBlock;
    plain.get().resize(padded, '\0');
    return aes_128_ecb(plain.get(), password, true);
}

Result<AppData> decrypt_appdata(std::string_view file, std::string_view password) {
    if (file.size() % kBlock != 0) {
        return std::unexpected(Failure::custom(
            FailureKind::InvalidData, "corrupt account file: its length is not a multiple of 16"));
    }
    auto decrypted = aes_128_ecb(file, password, false);
    if (!decrypted)
        return std::unexpected(decrypted.error());
    WipedString plain(std::move(*decrypted));
    // A wrong key turns the blocks into noise, which is almost never UTF-8.
    if (!is_valid_utf8(plain.get())) {
        return std::unexpected(Failure::custom(FailureKind::PermissionDenied, "password"));
    }
    std::string_view text(plain.get());
    while (text.ends_with('\0'))
        text.remove_suffix(1);
    return appdata_from_json(text);
}

}  // namespace tamzo
