#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"
#include "core/seed.hpp"
#include "core/u256.hpp"
#include "src/store/appdata.hpp"

// The account record's JSON text: written piece by piece, read a piece at a time into a sink (the
// record, or the fingerprint by which a saved file is checked against the record it was written
// from).
namespace tamzo {

// Where the record's text goes, piece by piece.
class RecordText {
  public:
    virtual ~RecordText() = default;
    virtual void append(std::string_view piece) = 0;
    // A piece that is itself a secret, wiped once it is appended.
    virtual void append_wiped(std::string piece) = 0;
};

// Wallets saved after the record's own, as add_wallets would have appended them. `new_in_map`
// marks those the map does not name yet, each address once: addresses repeat only in degenerate
// sequences (the seed value 1 yields one wallet over and over), but the map names each once.
struct Appended {
    std::span<const WalletKeys> wallets;
    std::vector<bool> new_in_map;
};
[[nodiscard]] Appended appended_to(const AppData& data, std::span<const WalletKeys> more);

// The record's compact JSON text with `appended` after its own wallets, into `out`. A text that
// is not UTF-8 fails, as a whole-tree dump of the JSON reader fails on it.
[[nodiscard]] Status write_record(RecordText& out, const AppData& data, const Appended& appended);

// Where the record's reader puts the values it reads.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void seed(const U256& value) = 0;
    virtual void wallet(std::string_view address, const U256& key) = 0;
    virtual void address(std::string_view address) = 0;
    virtual void validator(std::string_view url) = 0;
    // Forgets what a reader that gave up put in, for the next reader.
    virtual void reset() = 0;
};

// A fingerprint of a record's content, to check a file read back against the record it was
// written from without building a second record: as texts, a million wallets take some 300 MB.
// The map's members are summed, since their order is free; the lists are chained in order.
class RecordDigest final : public RecordSink {
  public:
    RecordDigest() = default;
    RecordDigest(const RecordDigest&) = default;
    RecordDigest& operator=(const RecordDigest&) = default;
    ~RecordDigest() override;

    void seed(const U256& value) override { seed_ = value; }
    void wallet(std::string_view address, const U256& key) override { add_wallet(address, key); }
    void address(std::string_view address) override { add_address(address); }
    void validator(std::string_view url) override { add_validator(url); }
    void reset() override { *this = RecordDigest(); }

    void add_wallet(std::string_view address, const U256& key);
    void add_address(std::string_view address) { chain(sequence_, address); }
    void add_validator(std::string_view url) { chain(validators_, url); }

    [[nodiscard]] bool operator==(const RecordDigest& other) const;

  private:
    struct Chain {
        uint64_t hash = 0;
        uint64_t count = 0;
        bool operator==(const Chain&) const = default;
    };
    static uint64_t mix(uint64_t x);
    static uint64_t hash_text(std::string_view text);
    static void chain(Chain& list, std::string_view text);

    U256 seed_{};
    uint64_t map_sum_ = 0;
    uint64_t map_count_ = 0;
    Chain sequence_;
    Chain validators_;
};

// The digest of `data` with `appended` after its own wallets.
[[nodiscard]] RecordDigest digest_of(const AppData& data, const Appended& appended);

// A text handed over in pieces, from its start again as often as needed.
class TextPieces {
  public:
    virtual ~TextPieces() = default;
    // The next piece; an empty one ends the text, and so do all after it.
    [[nodiscard]] virtual std::string_view next() = 0;
    virtual void rewind() = 0;
};

// What a first pass over a text found out before it is read as a record: where its first zero
// byte stands (the JSON reader would take it for the end of the text), and whether it begins with
// a byte order mark (which the JSON reader would skip). In the file both are faults.
struct TextFacts {
    std::optional<size_t> first_nul;
    bool byte_order_mark = false;
};

// Reads a record from the whole text into `sink` through the JSON reader's events, for a text
// that scan_record (src/store/record_scanner.hpp) gave up on; the sink is reset first. Its
// failure names the first fault of the text.
[[nodiscard]] Status read_record_in_full(TextPieces& text, const TextFacts& facts,
                                         RecordSink& sink);

// The bytes a wallet takes in the common form of a text of `size` bytes: its member of the map
// (two quoted 64-digit texts, a colon and a comma) and its entry in the list (one more, and a
// comma).
inline constexpr size_t kWalletTextBytes = 2 * 66 + 2 + 66 + 1;

// What opening an account of `wallets` wallets and these nodes, saved in the common form, takes
// at its peak: the room RecordInto takes for them (from the size of the whole text, so the node
// list counts there too), the node list, and the reader's buffers.
[[nodiscard]] uint64_t bytes_to_open(uint64_t wallets, std::span<const std::string> validators);

// Where the record's reader puts the values it reads, for the record itself. Given the size of
// the text, it takes room for as many wallets as a text of that size holds in the common form
// when the first wallet comes (not before: a wrong password reads no wallet, whatever the size of
// the file), and the list takes room for as many addresses as the map has. So neither is copied
// as it grows, and the memory of the record stays well below the size of its text. Room that
// cannot be had (a file of a few wallets and much else) is not taken: the record then grows.
class RecordInto final : public RecordSink {
  public:
    explicit RecordInto(AppData& data, size_t text_size = 0) : data_(data), text_size_(text_size) {}
    void seed(const U256& value) override { data_.seed = value; }
    void wallet(std::string_view address, const U256& key) override {
        if (!reserved_) {
            reserved_ = true;
            reserve_map();
        }
        data_.wallets_map.set(address, key);
    }
    void address(std::string_view address) override {
        if (data_.wallets_seq.empty())
            data_.wallets_seq.reserve(data_.wallets_map.size());
        data_.wallets_seq.push_back(address);
    }
    void validator(std::string_view url) override { data_.validators.emplace_back(url); }
    void reset() override {
        data_ = AppData();
        reserved_ = false;
    }

  private:
    void reserve_map();

    AppData& data_;
    size_t text_size_;
    bool reserved_ = false;
};

}  // namespace tamzo
