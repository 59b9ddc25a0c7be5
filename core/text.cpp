/*
 * Reads and checks text from outside: decimal numbers, UTF-8, control characters and JSON nesting.
 * first_code_point is the one decoder; the validity checks and the splitter behind the control
 * test and the display escaping advance by the length it returns. Utf8Check and JsonNesting carry
 * their state from one add() to the next, and once either has failed it ignores further pieces.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cstring>

#include "core/wipe.hpp"

namespace tamzo {

namespace {

bool is_control(char32_t c) {
    // This compares decoded characters, not bytes, so a continuation byte such as 0x9B inside a
    // longer character does not count as a control.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Calls `show(text)` for every run of characters shown as they are and `escape(code_point,
// bytes)` for every control character, or with no code point for a byte outside UTF-8, in order.
template <class Show, class Escape>
void split_controls(std::string_view text, Show show, Escape escape) {
    while (!text.empty()) {
        // Counts the bytes before the first control or malformed byte. The decoder's answer that
        // stopped the scan stays in cp and picks the escape below.
        size_t plain = 0;
        std::optional<CodePoint> cp;
        while (plain < text.size()) {
            cp = first_code_point(text.substr(plain));
            if (!cp || is_control(cp->value))
                break;
            plain += cp->length;
        }
        if (plain > 0)
            show(text.substr(0, plain));
        text.remove_prefix(plain);
        if (text.empty())
            return;
        // A malformed byte is passed on alone and decoding resumes at the next one: a stray 0xC3
        // before "A" gives one escaped byte and then a plain A.
        const size_t length = cp ? cp->length : 1;
        escape(cp ? std::optional<char32_t>(cp->value) : std::nullopt, text.substr(0, length));
        text.remove_prefix(length);
    }
}

}  // namespace

std::optional<uint64_t> parse_u64_decimal(std::string_view text) {
    // Only one plus is dropped: "+" alone is then empty, and "++1" fails in the digit loop.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so value cannot wrap. The maximum is 18446744073709551615:
        // after 1844674407370955161 a digit 5 passes, but for a 6 the bound is 1844674407370955160
        // and the text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<CodePoint> first_code_point(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return CodePoint{lead, 1};
    size_t length;
    char32_t value;
    char32_t minimum;
    // The lead byte's high bits give the length and its low bits start the value; minimum is the
    // smallest value that needs that length. For E2 82 AC the value goes from 2 to 0x82 to 0x20AC,
    // which is above 0x800.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte, or 0xF8 and above, cannot begin a character.
        return std::nullopt;
    }
    // Must come before the loop, which reads length bytes without a bounds check.
    if (text.size() < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        auto cp = first_code_point(text);
        if (!cp)
            return false;
        text.remove_prefix(cp->length);
    }
    return true;
}

// Expects a Unicode character value, and first_code_point reads the bytes back to it: 0xE9 becomes
// C3 A9.
std::string encode_utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

bool has_control_character(std::string_view text) {
    bool found = false;
    split_controls(
        text, [](std::string_view) {},
        [&](std::optional<char32_t>, std::string_view) { found = true; });
    return found;
}

std::string escape_for_display(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto hex_byte = [&](unsigned value) {
        out += kDigits[(value >> 4) & 0xF];
        out += kDigits[value & 0xF];
    };
    split_controls(
        text,
        [&](std::string_view plain) {
            for (char c : plain) {
                if (c == '\\')
                    out += '\\';
                out += c;
            }
        },
        [&](std::optional<char32_t> code_point, std::string_view bytes) {
            // A C1 character is one character of two bytes; a lone byte 0x9B is not text.
            if (code_point && *code_point >= 0x80) {
                out += "\\u00";
                hex_byte(static_cast<unsigned>(*code_point));
                return;
            }
            // Controls below 0x80 and malformed bytes both arrive here, and in either case the run
            // is one byte long.
            out += "\\x";
            hex_byte(static_cast<unsigned char>(bytes[0]));
        });
    return out;
}

bool json_nesting_exceeds(std::string_view text, size_t limit) {
    JsonNesting nesting(limit);
    nesting.add(text);
    return nesting.exceeded();
}

void JsonNesting::add(std::string_view piece) {
    for (const char c : piece) {
        if (exceeded_)
            return;
        if (escaped_) {
            escaped_ = false;  // the escaped character, a quote among them
        } else if (in_string_) {
            if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                in_string_ = false;
        } else if (c == '"') {
            in_string_ = true;
        } else if (c == '[' || c == '{') {
            // Exactly limit_ levels are allowed: with a limit of 2, "[[" passes and a third "["
            // sets exceeded_. Brackets and braces share one count, and their pairing is not
            // checked.
            exceeded_ = ++depth_ > limit_;
        } else if ((c == ']' || c == '}') && depth_ > 0) {
            // A closing bracket at depth zero is ignored, so the unsigned count cannot wrap.
            --depth_;
        }
    }
}

namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// ASCII goes eight bytes at a time: an account file is almost all of it.
bool is_valid_utf8_fast(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        uint64_t eight = 0;
        if (text.size() - i >= 8) {
            // The mask tests the top bit of each of the eight bytes, so the host's byte order does
            // not matter. If one is set, a single character is decoded and the eight-byte test is
            // tried again after it.
            std::memcpy(&eight, text.data() + i, 8);
            if ((eight & 0x8080808080808080) == 0) {
                i += 8;
                continue;
            }
        }
        auto cp = first_code_point(text.substr(i));
        if (!cp)
            return false;
        i += cp->length;
    }
    return true;
}

}  // namespace

Utf8Check::~Utf8Check() {
    wipe(waiting_, sizeof waiting_);
}

// A text cut just before a byte that is not a continuation byte is valid exactly when both parts
// are: so each piece is checked up to its last such byte, and the rest waits for the next one.
void Utf8Check::add(std::string_view piece) {
    if (!valid_ || piece.empty())
        return;
    // Leading continuation bytes belong to the character still waiting, so they join it first.
    size_t rest = 0;
    while (rest < piece.size() && is_continuation(piece[rest]))
        ++rest;
    // The copy stops at five bytes. A full buffer is itself the sign of failure, since no
    // character is longer than four.
    const size_t take = std::min(rest, sizeof waiting_ - waiting_size_);
    std::memcpy(waiting_ + waiting_size_, piece.data(), take);
    waiting_size_ += take;
    // Nothing but continuation bytes came, so the waiting character may still go on; only its
    // length is judged now.
    if (rest == piece.size()) {
        valid_ = waiting_size_ < sizeof waiting_;
        return;
    }
    valid_ = waiting_size_ < sizeof waiting_ &&
             is_valid_utf8_fast(std::string_view(waiting_, waiting_size_));
    piece.remove_prefix(rest);
    // The piece now starts with a byte that is not a continuation, so the backward search stops at
    // index 0 at the latest.
    size_t last = piece.size() - 1;
    while (is_continuation(piece[last]))
        --last;
    // The last character waits even if it looks complete, because the next piece may add a stray
    // continuation byte. For 61 C3, the 61 is checked now and C3 waits; a following A9 completes
    // it.
    valid_ = valid_ && is_valid_utf8_fast(piece.substr(0, last));
    const std::string_view tail = piece.substr(last);
    waiting_size_ = std::min(tail.size(), sizeof waiting_);
    std::memcpy(waiting_, tail.data(), waiting_size_);
    valid_ = valid_ && tail.size() < sizeof waiting_;
}

bool Utf8Check::valid() const {
    // Here the waiting bytes count as the end of the text, so a character cut short fails. No
    // state changes, and more pieces may follow.
    return valid_ && is_valid_utf8_fast(std::string_view(waiting_, waiting_size_));
}

}  // namespace tamzo
