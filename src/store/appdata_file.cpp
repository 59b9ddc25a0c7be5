#include "src/store/appdata_file.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "core/u256_json.hpp"
#include "src/base/files.hpp"
#include "src/base/wipe.hpp"

namespace tamzo {

namespace {

using json = nlohmann::json;

constexpr size_t kBlock = 16;
// A file is encrypted, written, read back and decrypted in pieces of this many bytes, so that
// neither its text nor its bytes are ever whole in memory on the way.
constexpr size_t kChunk = 4096 * kBlock;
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

// Every block on its own (ECB), so a text may pass in pieces of whole blocks; no padding of
// OpenSSL's, the input is whole blocks already.
class EcbCipher {
  public:
    EcbCipher(std::string_view password, bool encrypt)
        : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
        AesKey key(password);
        ok_ = ctx_ != nullptr &&
              EVP_CipherInit_ex(ctx_.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) == 1;
    }

    // `size` bytes, whole blocks, from `in` to `out`, which may be `in` itself.
    [[nodiscard]] bool run(const char* in, size_t size, char* out) {
        for (size_t done = 0; ok_ && done < size; done += kChunk) {
            const size_t piece = std::min(kChunk, size - done);
            int written = 0;
            ok_ = EVP_CipherUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(out + done),
                                   &written, reinterpret_cast<const unsigned char*>(in + done),
                                   static_cast<int>(piece)) == 1 &&
                  static_cast<size_t>(written) == piece;
        }
        return ok_;
    }

  private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
    bool ok_ = false;
};

Failure cipher_failure() {
    return Failure::other("the AES cipher failed");
}

Result<std::string> aes_128_ecb(std::string_view input, std::string_view password, bool encrypt) {
    std::string output(input.size(), '\0');
    EcbCipher cipher(password, encrypt);
    if (!cipher.run(input.data(), input.size(), output.data())) {
        wipe(output);
        return std::unexpected(cipher_failure());
    }
    return output;
}

// The decrypted text of a file, or the failure of a corrupt length or a wrong password: a wrong
// key turns the blocks into noise, which is almost never UTF-8.
Result<WipedString> decrypt_text(std::string_view file, std::string_view password) {
    if (file.size() % kBlock != 0) {
        return std::unexpected(Failure::custom(
            FailureKind::InvalidData, "corrupt account file: its length is not a multiple of 16"));
    }
    auto decrypted = aes_128_ecb(file, password, false);
    if (!decrypted)
        return std::unexpected(decrypted.error());
    WipedString plain(std::move(*decrypted));
    if (!is_valid_utf8(plain.get()))
        return std::unexpected(Failure::custom(FailureKind::PermissionDenied, "password"));
    return plain;
}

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

// Where the record's reader puts the values it reads.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void seed(const U256& value) = 0;
    virtual void wallet(const std::string& address, const U256& key) = 0;
    virtual void address(const std::string& address) = 0;
    virtual void validator(const std::string& url) = 0;
};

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

// A fingerprint of a record's content, to check a file read back against the record it was
// written from without building a second record: as texts, a million wallets take some 300 MB.
// The map's members are summed, since their order is free; the lists are chained in order.
class RecordDigest final : public RecordSink {
  public:
    RecordDigest() = default;
    RecordDigest(const RecordDigest&) = default;
    RecordDigest& operator=(const RecordDigest&) = default;
    ~RecordDigest() override { OPENSSL_cleanse(&seed_, sizeof seed_); }

    void seed(const U256& value) override { seed_ = value; }
    void wallet(const std::string& address, const U256& key) override { add_wallet(address, key); }
    void address(const std::string& address) override { add_address(address); }
    void validator(const std::string& url) override { add_validator(url); }

    void add_wallet(std::string_view address, const U256& key) {
        uint64_t hash = hash_text(address);
        for (uint64_t limb : key.limbs)
            hash = mix(hash ^ limb);
        map_sum_ += hash;
        ++map_count_;
    }
    void add_address(std::string_view address) { chain(sequence_, address); }
    void add_validator(std::string_view url) { chain(validators_, url); }

    [[nodiscard]] bool operator==(const RecordDigest& other) const {
        return seed_ == other.seed_ && map_sum_ == other.map_sum_ &&
               map_count_ == other.map_count_ && sequence_ == other.sequence_ &&
               validators_ == other.validators_;
    }

  private:
    struct Chain {
        uint64_t hash = 0;
        uint64_t count = 0;
        bool operator==(const Chain&) const = default;
    };

    // SplitMix64's finaliser: every input bit reaches every output bit.
    static uint64_t mix(uint64_t x) {
        x += 0x9E3779B97F4A7C15;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
        return x ^ (x >> 31);
    }
    static uint64_t hash_text(std::string_view text) {
        return mix(std::hash<std::string_view>{}(text) ^ text.size());
    }
    static void chain(Chain& list, std::string_view text) {
        list.hash = mix(list.hash ^ hash_text(text));
        ++list.count;
    }

    U256 seed_{};
    uint64_t map_sum_ = 0;
    uint64_t map_count_ = 0;
    Chain sequence_;
    Chain validators_;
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

// Wallets saved after the record's own, as add_wallets would have appended them. `new_in_map`
// marks those the map does not name yet, each address once: addresses repeat only in degenerate
// sequences (the seed value 1 yields one wallet over and over), but the map names each once.
struct Appended {
    std::span<const WalletKeys> wallets;
    std::vector<bool> new_in_map;
};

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

// The record's compact JSON text, piece by piece into `out`, with `appended` after the record's
// own wallets. Strings go through the JSON reader's own writer one at a time, so their escapes
// and the failure on text that is not UTF-8 (a json::exception) are exactly those of a
// whole-tree dump. A tree of the record would hold all of it once more, and the reader's object
// keeps its members in a list that it searches for every name added: building it was quadratic
// in the number of wallets.
template <class Out>
void write_record(Out& out, const AppData& data, const Appended& appended) {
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

// The file form of a text handed over in pieces: encrypted a chunk at a time and passed on to
// `put`. Each chunk of text is wiped once it is encrypted; its buffer never grows, so no copy
// of a key is left behind in freed memory.
class EncryptingWriter {
  public:
    EncryptingWriter(std::string_view password, const ContentPut& put)
        : cipher_(password, true), put_(put) {
        text_.reserve(kChunk);
        file_.resize(kChunk);
    }
    EncryptingWriter(const EncryptingWriter&) = delete;
    EncryptingWriter& operator=(const EncryptingWriter&) = delete;
    ~EncryptingWriter() { wipe(text_); }

    void append(std::string_view piece) {
        length_ += piece.size();
        while (!piece.empty()) {
            const size_t take = std::min(piece.size(), kChunk - text_.size());
            text_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (text_.size() == kChunk)
                flush();
        }
    }
    // Appends a piece that is itself a secret, and wipes it.
    void append_wiped(std::string piece) {
        append(piece);
        wipe(piece);
    }

    // Fills the last block up with zero bytes and passes it on; the length of the text.
    [[nodiscard]] Result<size_t> finish() {
        text_.resize((text_.size() + kBlock - 1) / kBlock * kBlock, '\0');
        flush();
        if (failure_)
            return std::unexpected(*failure_);
        return length_;
    }

  private:
    // After a failure the rest of the text is only wiped: finish() reports the failure.
    void flush() {
        if (!failure_) {
            if (!cipher_.run(text_.data(), text_.size(), file_.data())) {
                failure_ = cipher_failure();
            } else if (auto put = put_(std::string_view(file_.data(), text_.size())); !put) {
                failure_ = put.error();
            }
        }
        OPENSSL_cleanse(text_.data(), text_.size());
        text_.clear();
    }

    EcbCipher cipher_;
    const ContentPut& put_;
    std::string text_;
    std::string file_;
    size_t length_ = 0;
    std::optional<Failure> failure_;
};

Result<size_t> write_encrypted(const AppData& data, const Appended& appended,
                               std::string_view password, const ContentPut& put) {
    EncryptingWriter out(password, put);
    try {
        write_record(out, data, appended);
    } catch (const json::exception& e) {
        return std::unexpected(Failure::passed_on(e.what()));
    }
    return out.finish();
}

// An account file read a chunk at a time and decrypted, in two passes: the first finds where
// the text ends and its zero padding begins, the second hands the text's bytes one by one to the
// JSON reader, through Bytes. So the file is read as loading reads it, never whole in memory.
class DecryptedFile {
  public:
    // The reader's input: an input iterator over the text; a default one is the end.
    class Bytes {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = char;

        Bytes() = default;
        explicit Bytes(DecryptedFile* file) : file_(file) {}
        char operator*() const { return file_->current(); }
        Bytes& operator++() {
            file_->advance();
            return *this;
        }
        Bytes operator++(int) {
            Bytes before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Bytes& other) const { return at_end() == other.at_end(); }

      private:
        [[nodiscard]] bool at_end() const { return file_ == nullptr || file_->text_done(); }
        DecryptedFile* file_ = nullptr;
    };

    DecryptedFile(int fd, std::string_view password) : fd_(fd), decrypt_(password, false) {
        chunk_.reserve(kChunk);
    }
    DecryptedFile(const DecryptedFile&) = delete;
    DecryptedFile& operator=(const DecryptedFile&) = delete;
    ~DecryptedFile() { wipe(chunk_); }

    // The first pass: the text's length, the file's bytes without the zero bytes at its end.
    // Loading refuses a file cut inside a block, a zero byte within the text (which the JSON
    // reader would take for the end of it) and a byte order mark before it (which the JSON
    // reader would skip); so does this.
    [[nodiscard]] Status find_text() {
        size_t offset = 0;
        size_t first_zero = std::string::npos;
        while (next_chunk()) {
            if (offset == 0 && std::string_view(chunk_).starts_with("\xEF\xBB\xBF"))
                return std::unexpected(Failure::other("a byte order mark before the text"));
            if (size_t zero = chunk_.find('\0');
                zero != std::string::npos && first_zero == std::string::npos)
                first_zero = offset + zero;
            if (size_t last = chunk_.find_last_not_of('\0'); last != std::string::npos)
                text_left_ = offset + last + 1;
            offset += chunk_.size();
        }
        if (failure_)
            return std::unexpected(*failure_);
        if (first_zero < text_left_)
            return std::unexpected(Failure::other("a zero byte within the text"));
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            return std::unexpected(Failure::from_errno(errno));
        chunk_.clear();
        at_ = 0;
        ended_ = false;
        return {};
    }
    [[nodiscard]] const std::optional<Failure>& failure() const { return failure_; }

  private:
    [[nodiscard]] bool text_done() { return text_left_ == 0 || !available(); }
    [[nodiscard]] char current() const { return chunk_[at_]; }
    void advance() {
        ++at_;
        --text_left_;
    }

    // Whether a decrypted byte is at hand, with the next chunk read when it is needed.
    bool available() { return at_ < chunk_.size() || next_chunk(); }

    // Reads and decrypts the next chunk; false at the end of the file, after a failure, or
    // when the file ends inside a block.
    bool next_chunk() {
        if (failure_ || ended_)
            return false;
        chunk_.resize(kChunk);
        size_t got = 0;
        while (got < kChunk) {
            const ssize_t n = ::read(fd_, chunk_.data() + got, kChunk - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure_ = Failure::from_errno(errno);
                break;
            }
            if (n == 0) {
                ended_ = true;
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (!failure_ && got % kBlock != 0)
            failure_ = Failure::other("the file ends inside a block");
        chunk_.resize(failure_ ? 0 : got);
        at_ = 0;
        if (!decrypt_.run(chunk_.data(), chunk_.size(), chunk_.data()))
            failure_ = cipher_failure();
        return !failure_ && !chunk_.empty();
    }

    int fd_;
    EcbCipher decrypt_;
    std::string chunk_;
    size_t at_ = 0;
    size_t text_left_ = 0;
    bool ended_ = false;
    std::optional<Failure> failure_;
};

// Whether the file at `path` opens with `password`, as loading reads it, to a record with the
// digest `expected`.
Status reads_back_as(const std::string& path, std::string_view password,
                     const RecordDigest& expected) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(Failure::from_errno(errno));
    std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    const Failure differs = Failure::other("the account file did not read back as written");
    DecryptedFile file(fd, password);
    if (!file.find_text())
        return std::unexpected(file.failure() ? *file.failure() : differs);
    RecordDigest read;
    RecordReader reader(read);
    bool parsed = false;
    try {
        parsed = json::sax_parse(DecryptedFile::Bytes(&file), DecryptedFile::Bytes(), &reader) &&
                 reader.complete();
    } catch (const json::exception&) {
        parsed = false;
    }
    if (file.failure())
        return std::unexpected(*file.failure());
    if (!parsed || !(read == expected))
        return std::unexpected(differs);
    return {};
}

}  // namespace

bool same_record(const AppData& a, const AppData& b) {
    return a.seed == b.seed && a.wallets_map == b.wallets_map && a.wallets_seq == b.wallets_seq &&
           a.validators == b.validators;
}

Result<std::string> appdata_to_json(const AppData& data) {
    SecretText text;
    text.reserve(kRecordOverhead + data.wallets_map.size() * kWalletBytes);
    try {
        write_record(text, data, Appended{});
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
        RecordInto into(data);
        RecordReader reader(into);
        bool read = false;
        try {
            read = json::sax_parse(text.begin(), text.end(), &reader) && reader.complete();
        } catch (const json::exception&) {
            read = false;
        }
        if (read)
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
    std::string file;
    auto put = [&](std::string_view piece) -> Status {
        file.append(piece);
        return {};
    };
    auto written = write_encrypted(data, Appended{}, password, put);
    if (!written)
        return std::unexpected(written.error());
    return file;
}

Result<AppData> decrypt_appdata(std::string_view file, std::string_view password) {
    auto plain = decrypt_text(file, password);
    if (!plain)
        return std::unexpected(plain.error());
    std::string_view text(plain->get());
    while (text.ends_with('\0'))
        text.remove_suffix(1);
    return appdata_from_json(text);
}

bool decrypts_to_text(std::string_view file, std::string_view password) {
    return decrypt_text(file, password).has_value();
}

Status file_holds_record(const std::string& path, std::string_view password, const AppData& data,
                         std::span<const WalletKeys> more) {
    return reads_back_as(path, password, digest_of(data, appended_to(data, more)));
}

Status save_appdata_file(const std::string& path, const AppData& data,
                         std::span<const WalletKeys> more, std::string_view password,
                         unsigned mode) {
    const Appended appended = appended_to(data, more);
    auto write = [&](const ContentPut& put) -> Status {
        auto written = write_encrypted(data, appended, password, put);
        if (!written)
            return std::unexpected(written.error());
        return {};
    };
    // The new file replaces the old one only once it is known to open, with the same password,
    // to exactly this record: a torn or wrongly encrypted file never takes a good one's place.
    auto reopens = [&](const std::string& temp_path) -> Status {
        return reads_back_as(temp_path, password, digest_of(data, appended));
    };
    return replace_file_atomically(path, write, mode, reopens);
}

}  // namespace tamzo
