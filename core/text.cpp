/*
 * Reads and writes small pieces of text: decimal numbers, UTF-8 characters, display escapes and
 * JSON bracket depth. first_code_point() is the one decoder; validation and split_controls() walk
 * a text by calling it repeatedly and advancing by the length it returns. split_controls() in turn
 * drives both the test for control characters and the escaping, so the two agree on what counts as
 * one. Nothing is kept between calls.
 */
#include "core/text.hpp"

namespace tamzo {

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Calls `show(text)` for every run of characters shown as they are and `escape(code_point,
// bytes)` for every control character, or with no code point for a byte outside UTF-8, in order.
template <class Show, class Escape>
void split_controls(std::string_view text, Show show, Escape escape) {
    while (!text.empty()) {
        size_t plain = 0;
        std::optional<CodePoint> cp;
        while (plain < text.size()) {
            // On a break, cp describes the character at `plain`, which becomes the front of the
            // text once the plain run is removed. The code after the loop relies on this and does
            // not decode again.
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
        // Only one byte is consumed when decoding fails, so reading resumes at the very next byte:
        // in E2 41, the E2 is escaped and the 41 is still shown as "A".
        const size_t length = cp ? cp->length : 1;
        escape(cp ? std::optional<char32_t>(cp->value) : std::nullopt, text.substr(0, length));
        text.remove_prefix(length);
    }
}

}  // namespace

std::optional<uint64_t> parse_u64_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since value * 10 + digit could wrap. At value
        // 1844674407370955161 a final digit 5 passes, giving 2^64 - 1, while for a digit 6 the
        // bound drops to 1844674407370955160 and the text is refused.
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
    if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest value that needs this many bytes. C0 80 decodes to 0, below
        // 0x80, and is refused further down as overlong.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 84 AA goes from 0x2 to 0x84 to 0x212A.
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

// The caller must pass a valid code point, as surrogates and values above 0x10FFFF are not checked
// here. Example: 0x9B takes the two-byte branch and becomes C2 9B.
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
            out += "\\x";
            // `bytes` holds a single byte here, either a control below 0x80 or one that did not
            // decode, so its first byte is the whole of it.
            hex_byte(static_cast<unsigned char>(bytes[0]));
        });
    return out;
}

bool json_nesting_exceeds(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skipping the escaped character keeps \" from ending the string; otherwise brackets
            // later in that string would be counted.
            if (c == '\\')
                ++i;  // the escaped character, a quote among them
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Returns at the first bracket past the limit: with a limit of 2, "[[[" is refused at
            // its third character, whatever follows.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned
            // counter.
            --depth;
        }
    }
    return false;
}

}  // namespace tamzo
