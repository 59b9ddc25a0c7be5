#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text readers shared by the command line, coin symbols and console input, and the one
// form in which texts from outside are shown.
namespace tamzo {

// Decimal digits with one optional leading '+', at most 2^64 - 1. Anything else (empty text, a
// sign of its own, blanks, other characters) is refused.
[[nodiscard]] std::optional<uint64_t> parse_u64_decimal(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// is_valid_utf8 over a text handed over in pieces, cut anywhere, even inside a character: the
// answer is that of the whole text. A character cut in two waits here for its rest, in a few
// bytes of its own that are wiped, since the text may be a secret.
class Utf8Check {
  public:
    Utf8Check() = default;
    Utf8Check(const Utf8Check&) = delete;
    Utf8Check& operator=(const Utf8Check&) = delete;
    ~Utf8Check();

    void add(std::string_view piece);
    // Whether everything added is UTF-8, with no character left unfinished.
    [[nodiscard]] bool valid() const;

  private:
    // Holds at most the 4 bytes of one character; a longer run is no character.
    char waiting_[5] = {};
    size_t waiting_size_ = 0;
    bool valid_ = true;
};

struct CodePoint {
    char32_t value;
    size_t length;  // bytes taken by the character
};
// The first character of valid UTF-8 text; nothing for empty or malformed text.
[[nodiscard]] std::optional<CodePoint> first_code_point(std::string_view text);

[[nodiscard]] std::string encode_utf8(char32_t code_point);

// True when the text holds something a terminal may act on instead of showing: a C0 control
// (line breaks and tab included), DEL, a C1 control, or a byte that is not part of valid UTF-8.
[[nodiscard]] bool has_control_character(std::string_view text);

// The text as it may be shown on a terminal, whoever wrote it (a node, a file, the command
// line): C0 and DEL become \xHH, C1 characters \u00HH, bytes outside UTF-8 \xHH, and the
// backslash itself \\, so that no text can pass for the escape of another. Everything else is
// kept, so that ordinary texts show byte for byte.
[[nodiscard]] std::string escape_for_display(std::string_view text);

// JSON texts nested deeper than this are refused before a tree is built from them. No record,
// cache or answer needs more than two levels, and a deep tree costs stack or memory in whatever
// walks it next.
inline constexpr size_t kMaxJsonNesting = 128;

// Whether the text opens more than `limit` arrays and objects at once (brackets inside strings
// do not count). It agrees with a JSON reader on every text that reader accepts, and on the
// part of any other text that it reads before it fails.
[[nodiscard]] bool json_nesting_exceeds(std::string_view text, size_t limit = kMaxJsonNesting);

// json_nesting_exceeds over a text handed over in pieces, cut anywhere.
class JsonNesting {
  public:
    explicit JsonNesting(size_t limit = kMaxJsonNesting) : limit_(limit) {}
    void add(std::string_view piece);
    [[nodiscard]] bool exceeded() const { return exceeded_; }

  private:
    size_t limit_;
    size_t depth_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;  // the piece before ended on a backslash inside a string
    bool exceeded_ = false;
};

}  // namespace tamzo
