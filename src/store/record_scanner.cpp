// A million wallets are some 200 MB of text, and the JSON reader's events cost several times what
// this loop does. It takes the text as saves write it straight into the sink, and on anything
// else gives up, so that the JSON reader decides: the two can never disagree on what a text means
// or on the error it gets.
#include "src/store/record_scanner.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/wipe.hpp"
#include "src/store/address_list.hpp"

namespace tamzo {

namespace {

// In the order of the members a save writes.
enum class Member { Seed, WalletsMap, WalletsSeq, Validators };
constexpr std::array<std::string_view, 4> kNames = {"seed", "wallets_map", "wallets_seq",
                                                    "validators"};

class RecordScanner {
  public:
    RecordScanner(TextPieces& text, RecordSink& sink) : text_(text), sink_(sink) {
        name_.reserve(kTextRoom);
        value_.reserve(kTextRoom);
    }
    RecordScanner(const RecordScanner&) = delete;
    RecordScanner& operator=(const RecordScanner&) = delete;
    // Seeds and keys pass through value_.
    ~RecordScanner() { wipe(value_); }

    bool scan(bool padded) {
        std::array<bool, kNames.size()> seen{};
        if (!take('{'))
            return false;
        do {
            if (!string(name_))
                return false;
            auto found = std::find(kNames.begin(), kNames.end(), name_);
            if (found == kNames.end())
                return false;
            const auto index = static_cast<size_t>(found - kNames.begin());
            if (seen[index] || !take(':') || !member(static_cast<Member>(index)))
                return false;
            seen[index] = true;
        } while (take(','));
        if (!take('}') || !std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }))
            return false;
        skip_blanks();
        // The padding: zero bytes to the end, and nothing after them.
        while (padded && peek() == '\0') {
            const size_t zeros = piece_.find_first_not_of('\0');
            piece_.remove_prefix(zeros == std::string_view::npos ? piece_.size() : zeros);
        }
        return peek() == kEnd;
    }

  private:
    static constexpr int kEnd = -1;
    // Room for a key's 64 digits, whichever pieces they come in.
    static constexpr size_t kTextRoom = 128;

    bool member(Member member) {
        switch (member) {
            case Member::Seed:
                return string(value_) && hex([&](const U256& seed) { sink_.seed(seed); });
            case Member::WalletsMap:
                return list('{', '}', [&] {
                    return string(name_) && take(':') && string(value_) &&
                           hex([&](const U256& key) { sink_.wallet(name_, key); });
                });
            case Member::WalletsSeq:
                return texts([&](std::string_view text) { sink_.address(text); });
            case Member::Validators:
                return texts([&](std::string_view text) { sink_.validator(text); });
        }
        return false;
    }

    // An array of strings, each handed to `use`.
    template <class Use>
    bool texts(Use use) {
        return list('[', ']', [&] {
            if (!string(name_))
                return false;
            use(name_);
            return true;
        });
    }

    // Items between `open` and `close`, separated by commas; none at all is fine.
    template <class Item>
    bool list(char open, char close, Item item) {
        if (!take(open))
            return false;
        if (take(close))
            return true;
        do {
            if (!item())
                return false;
        } while (take(','));
        return take(close);
    }

    // How many bytes at the start of `text` can be no end of a plain string, eight at a time:
    // none is a quote, a backslash or a control character. Their bytes pass at a few
    // instructions a word instead of a few a byte.
    static size_t plain_bytes(std::string_view text) {
        constexpr uint64_t kOnes = 0x0101010101010101;
        constexpr uint64_t kHighs = 0x8080808080808080;
        auto has_zero = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
        size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, text.data() + at, 8);
            const uint64_t stop = has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
                                  ((word - kOnes * 0x20) & ~word & kHighs);
            if (stop != 0)
                break;
        }
        return at;
    }

    // The value read last, as the JSON reader reads it into the record (from_hex; its canonical
    // text, as saves write it, goes the shorter way to the same number).
    template <class Use>
    bool hex(Use use) {
        std::optional<U256> value = canonical_hex(value_);
        if (!value) {
            auto lenient = from_hex(value_);
            if (!lenient)
                return false;
            value = *lenient;
            wipe(&*lenient, sizeof *lenient);
        }
        use(*value);
        wipe(&*value, sizeof *value);
        return true;
    }

    int peek() {
        if (piece_.empty())
            piece_ = text_.next();
        return piece_.empty() ? kEnd : static_cast<unsigned char>(piece_.front());
    }

    void skip_blanks() {
        while (true) {
            const int c = peek();
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            piece_.remove_prefix(1);
        }
    }

    bool take(char wanted) {
        skip_blanks();
        if (peek() != static_cast<unsigned char>(wanted))
            return false;
        piece_.remove_prefix(1);
        return true;
    }

    // A string without escapes or control characters: its raw bytes are its value.
    bool string(std::string& out) {
        if (!take('"'))
            return false;
        out.clear();
        while (peek() != kEnd) {
            size_t plain = plain_bytes(piece_);
            while (plain < piece_.size()) {
                const auto c = static_cast<unsigned char>(piece_[plain]);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++plain;
            }
            append(out, piece_.substr(0, plain));
            piece_.remove_prefix(plain);
            if (piece_.empty())
                continue;
            if (piece_.front() != '"')
                return false;
            piece_.remove_prefix(1);
            return true;
        }
        return false;
    }

    // A string that must grow leaves its old buffer wiped: it may have held a piece of a key.
    static void append(std::string& out, std::string_view piece) {
        if (out.size() + piece.size() > out.capacity()) {
            std::string larger;
            larger.reserve(2 * (out.size() + piece.size()));
            larger.append(out);
            wipe(out);
            out = std::move(larger);
        }
        out.append(piece);
    }

    TextPieces& text_;
    RecordSink& sink_;
    std::string_view piece_;
    std::string name_;
    std::string value_;
};

}  // namespace

bool scan_record(TextPieces& text, RecordSink& sink, bool padded) {
    return RecordScanner(text, sink).scan(padded);
}

}  // namespace tamzo
