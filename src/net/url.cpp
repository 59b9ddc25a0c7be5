#include "src/net/url.hpp"

#include <array>
#include <vector>

#include "core/text.hpp"

namespace tamzo {
namespace {

[[nodiscard]] Failure invalid_url(std::string_view why) {
    return Failure(FailureKind::InvalidUrl, std::string(why));
}

constexpr bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that passed is_hex. Setting bit 0x20 folds upper case to lower: 'B' becomes
// 'b', which gives 1 + 10 = 11.
constexpr int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}
constexpr char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// The percent-encode sets, each a superset of the one before.
enum class EncodeSet { Query, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so an escape already in the input passes through and is not encoded
// twice.
bool must_encode(unsigned char c, EncodeSet set) {
    // C0 controls and everything above '~' (so every byte of a multi-byte character).
    if (c < 0x20 || c > 0x7E)
        return true;
    const std::string_view query = " \"#<>";
    const std::string_view special_query = "'";
    const std::string_view path = "?`{}";
    const std::string_view userinfo = "/:;=@[\\]^|";
    const auto in = [c](std::string_view chars) { return chars.find(char(c)) != chars.npos; };
    // The cases fall through from the widest set to the narrower ones, so Userinfo also tests the
    // Path and Query characters.
    switch (set) {
        case EncodeSet::Userinfo:
            if (in(userinfo))
                return true;
            [[fallthrough]];
        case EncodeSet::Path:
            if (in(path))
                return true;
            [[fallthrough]];
        case EncodeSet::Query:
            return in(query);
        case EncodeSet::SpecialQuery:
            return in(query) || in(special_query);
    }
    return false;
}

void append_percent_encoded(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
}

// The input is valid UTF-8, so encoding byte by byte equals encoding the UTF-8 form of each
// character.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c, set)) {
            append_percent_encoded(out, c);
        } else {
            out += ch;
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is kept as it is. Decoding is done once only:
        // "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// Returns at least one part, even for empty text, so callers may use back(). A trailing dot gives
// an empty last part: "1.2." yields "1", "2" and "". The views point into `text`, which must
// outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == text.npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// One dotted part of an IPv4 address: decimal, 0x-hex or 0-octal. Values past 2^32 are only
// ever refused, so they are capped instead of overflowing.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    // A lone "0" stays decimal. "010" reads as 8, "09" is refused for its digit 9, and "0x" with
    // nothing after it reads as 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (radix == 16 && is_hex(c)) {
            digit = hex_value(c);
        } else if (is_digit(c) && unsigned(c - '0') < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // The cap of 2^40 lies above the highest limit parse_ipv4 tests, 2^32, so a capped value
        // is still refused there. One more step from the cap, times 16 plus 15, fits in 64 bits.
        value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 40);
    }
    return value;
}

// Decides whether a host must be an IPv4 address. Only the last part counts, after one trailing
// dot is ignored, so "a.1" is sent to parse_ipv4 and refused there instead of passing as a name.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == last.npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts and writes the usual four decimal bytes, so different spellings of an
// address give the same host.
Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::unexpected(invalid_url("IPv4 address with too many parts"));
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::unexpected(invalid_url("bad IPv4 address part"));
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::unexpected(invalid_url("IPv4 address part above 255"));
    }
    // The last part fills all the bytes the earlier parts left.
    const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::unexpected(invalid_url("IPv4 address too large"));
    // For "127.1" there are two numbers, so the limit was 2^24; the sum 1 + (127 << 24) is written
    // as 127.0.0.1. A single "256" gives 0.0.1.0.
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty())
            out += '.';
        out += std::to_string((address >> shift) & 255);
    }
    return out;
}

// Takes the text between the brackets and returns the address with brackets, in its shortest
// lower-case form. `piece` is the next slot to fill and `compress` the slot just after the "::",
// if there was one. Slots not written stay zero, which the compression step relies on.
Result<std::string> parse_ipv6(std::string_view text) {
    std::array<uint16_t, 8> pieces{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    // Reading past the end gives '\0', which matches none of the tested characters, so the lookups
    // below need no bounds check.
    const auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    const auto bad = [](std::string_view why) { return std::unexpected(invalid_url(why)); };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return bad("IPv6 address starts with a single ':'");
        p += 2;
        // The "::" takes one slot itself, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < text.size()) {
        // Keeps the writes to `pieces` in bounds.
        if (piece == 8)
            return bad("IPv6 address with too many pieces");
        // The ':' after a piece was already consumed with that piece, so one met here is the
        // second half of a "::".
        if (text[p] == ':') {
            if (compress)
                return bad("IPv6 address with two '::'");
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && p < text.size() && is_hex(text[p])) {
            value = value * 16 + hex_value(text[p]);
            ++p, ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6)
                return bad("misplaced IPv4 part in IPv6 address");
            // The digits were read as hex above; go back and read them again as decimal.
            p -= length;
            int numbers_seen = 0;
            while (p < text.size()) {
                if (numbers_seen > 0) {
                    if (text[p] != '.' || numbers_seen >= 4)
                        return bad("bad IPv4 part in IPv6");
                    ++p;
                }
                if (!is_digit(at(p)))
                    return bad("bad IPv4 part in IPv6");
                std::optional<unsigned> number;
                while (is_digit(at(p))) {
                    unsigned digit = text[p] - '0';
                    if (!number) {
                        number = digit;
                    } else if (*number == 0) {
                        // Only a lone "0" may start with zero, so "01" is refused and no octal
                        // reading arises.
                        return bad("leading zero in IPv4 part of IPv6");
                    } else {
                        number = *number * 10 + digit;
                    }
                    // Tested after each digit, so a long number fails before it could overflow.
                    if (*number > 255)
                        return bad("IPv4 part of IPv6 above 255");
                    ++p;
                }
                pieces[piece] = static_cast<uint16_t>(pieces[piece] * 0x100 + *number);
                if (++numbers_seen % 2 == 0)
                    ++piece;
            }
            if (numbers_seen != 4)
                return bad("short IPv4 part in IPv6 address");
            // The inner loop ran to the end of the text, so nothing can follow the IPv4 part.
            break;
        }
        if (at(p) == ':') {
            // "1:" ends here and is refused, while "1::" still has its second ':' left for the
            // next round.
            if (++p == text.size())
                return bad("IPv6 address ends with a single ':'");
        } else if (p < text.size()) {
            return bad("bad character in IPv6 address");
        }
        pieces[piece++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        size_t swaps = piece - *compress;
        // Moves the pieces after the "::" to the end, last one first, and swaps zeros into the
        // gap. For "1::2", slot 0 holds 1, slot 2 holds 2, `compress` is 2 and `piece` is 3, so
        // one swap puts the 2 into slot 7.
        for (size_t i = 7; i != 0 && swaps > 0; --i, --swaps) {
            std::swap(pieces[i], pieces[*compress + swaps - 1]);
        }
    } else if (piece != 8) {
        return bad("IPv6 address with too few pieces");
    }

    // The first longest run of two or more zero pieces is written as "::".
    size_t best_start = 8, best_length = 1;
    for (size_t i = 0; i < 8;) {
        size_t j = i;
        while (j < 8 && pieces[j] == 0)
            ++j;
        // Strictly longer, so the first of two equal runs wins.
        if (j - i > best_length)
            best_start = i, best_length = j - i;
        i = j == i ? i + 1 : j;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "[";
    for (size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // After an earlier piece one ':' is already written, so a single one completes the
            // "::"; at the start both are needed.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (pieces[i] >> shift) & 15;
            // Leading zeros are left out, but the last digit is always written, so 0x00a0 gives
            // "a0" and 0 gives "0".
            if (digit != 0 || started || shift == 0)
                out += kDigits[digit], started = true;
        }
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

// Returns the host in normal form: a bracketed IPv6 address, a dotted IPv4 address or a lower-case
// ASCII name.
Result<std::string> parse_host(std::string_view input) {
    if (input.empty())
        return std::unexpected(invalid_url("empty host"));
    if (input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::unexpected(invalid_url("unclosed IPv6 address"));
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Decoded before the character test, so "a%2Fb" is refused just like a plain '/'. A '%' that
    // survives decoding is refused too.
    std::string domain = percent_decode(input);
    static constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    for (char& c : domain) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            return std::unexpected(invalid_url("non-ASCII host names are not supported"));
        if (u <= 0x20 || u == 0x7F || kForbidden.find(c) != kForbidden.npos) {
            return std::unexpected(invalid_url("forbidden character in host"));
        }
        c = lower(c);
    }
    if (domain.empty())
        return std::unexpected(invalid_url("empty host"));
    // Runs on the decoded, lower-case text, so an address written with escapes is recognized as
    // well.
    if (ends_in_a_number(domain))
        return parse_ipv4(domain);
    return domain;
}

// Dots may arrive as escapes, since append_encoded leaves "%2e" unchanged.
bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

bool is_double_dot(std::string_view s) {
    std::string folded;
    for (char c : s)
        folded += lower(c);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// Path segments after the host, with "." and ".." resolved; `text` starts after the host.
std::string parse_path(std::string_view text) {
    // A backslash separates segments like a slash and comes out as '/'.
    const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    if (!text.empty() && is_slash(text.front()))
        text.remove_prefix(1);
    std::vector<std::string> segments;
    for (;;) {
        size_t end = 0;
        while (end < text.size() && !is_slash(text[end]))
            ++end;
        std::string buffer;
        append_encoded(buffer, text.substr(0, end), EncodeSet::Path);
        const bool more = end < text.size();
        if (is_double_dot(buffer)) {
            // At the root there is nothing to remove, so an extra ".." has no effect: "/../a"
            // gives "/a".
            if (!segments.empty())
                segments.pop_back();
            // A final dot segment leaves an empty one behind, which keeps the closing slash:
            // "/a/b/.." becomes "/a/".
            if (!more)
                segments.emplace_back();
        } else if (is_single_dot(buffer)) {
            if (!more)
                segments.emplace_back();
        } else {
            // Empty segments are kept, so "/a//b" stays as it is and an empty path becomes "/".
            segments.push_back(std::move(buffer));
        }
        if (!more)
            break;
        text.remove_prefix(end + 1);
    }
    std::string path;
    for (const auto& segment : segments)
        path += "/" + segment;
    return path;
}

}  // namespace

// The fragment is not stored and so never appears. A query that is present but empty still writes
// its '?'.
std::string Url::href() const {
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty())
            out += ":" + password;
        out += '@';
    }
    out += host;
    if (port)
        out += ":" + std::to_string(*port);
    out += path;
    if (query)
        out += "?" + *query;
    return out;
}

Result<Url> parse_url(std::string_view text) {
    // Leading and trailing controls and blanks go; tabs and line breaks go everywhere.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    std::string input;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;
    }
    // Checked once on the whole text, because the encoding and host steps work on single bytes.
    if (!is_valid_utf8(input))
        return std::unexpected(invalid_url("not UTF-8 text"));
    std::string_view rest = input;

    Url url;
    const size_t colon = rest.find(':');
    if (colon == rest.npos || colon == 0 || !is_alpha(rest[0])) {
        return std::unexpected(invalid_url("no scheme"));
    }
    for (char c : rest.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::unexpected(invalid_url("no scheme"));
        }
        // Stored in lower case, which the comparisons below and default_port depend on.
        url.scheme += lower(c);
    }
    if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" &&
        url.scheme != "wss" && url.scheme != "ftp") {
        return std::unexpected(invalid_url("unsupported scheme \"" + url.scheme + "\""));
    }
    rest.remove_prefix(colon + 1);
    // Special schemes take any run of slashes (either kind) before the authority.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);

    // The slashes are already gone, so the next separator ends the authority. With none,
    // find_first_of returns npos and all the rest belongs to it.
    const size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority.size());

    if (const size_t at = authority.rfind('@'); at != authority.npos) {
        // Every '@' but the last one belongs to the userinfo and is encoded there.
        std::string_view userinfo = authority.substr(0, at);
        // The first ':' ends the user name and later ones belong to the password: "a:b:c@h" gives
        // "a" and "b%3Ac".
        const size_t split = userinfo.find(':');
        append_encoded(url.username, userinfo.substr(0, split), EncodeSet::Userinfo);
        if (split != userinfo.npos) {
            append_encoded(url.password, userinfo.substr(split + 1), EncodeSet::Userinfo);
        }
        authority.remove_prefix(at + 1);
        if (authority.empty())
            return std::unexpected(invalid_url("credentials without host"));
    }

    // The port follows the first ':' outside brackets.
    size_t port_colon = authority.npos;
    bool in_brackets = false;
    // Colons inside an IPv6 address must not count: in "[::1]:81" the search stops at the one
    // after ']'.
    for (size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[')
            in_brackets = true;
        if (authority[i] == ']')
            in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            port_colon = i;
            break;
        }
    }
    auto host = parse_host(authority.substr(0, port_colon));
    if (!host)
        return std::unexpected(host.error());
    url.host = std::move(*host);
    if (port_colon != authority.npos) {
        std::string_view digits = authority.substr(port_colon + 1);
        uint32_t port = 0;
        for (char c : digits) {
            if (!is_digit(c))
                return std::unexpected(invalid_url("bad port"));
            port = port * 10 + static_cast<uint32_t>(c - '0');
            // Tested after each digit, so `port` stays far below the limit of 32 bits however many
            // digits follow.
            if (port > 65535)
                return std::unexpected(invalid_url("port out of range"));
        }
        if (!digits.empty() && port != default_port(url.scheme)) {
            url.port = static_cast<uint16_t>(port);
        }
    }

    // Cut off before looking for '?', since a '?' inside the fragment starts no query.
    const size_t fragment = rest.find('#');
    if (fragment != rest.npos)
        rest = rest.substr(0, fragment);
    const size_t question = rest.find('?');
    url.path = parse_path(rest.substr(0, question));
    if (question != rest.npos) {
        // Set even when nothing follows the '?', to tell an empty query from none.
        url.query.emplace();
        append_encoded(*url.query, rest.substr(question + 1), EncodeSet::SpecialQuery);
    }
    return url;
}

std::string query_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (is_alpha(ch) || is_digit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~')
            out += ch;
        else
            append_percent_encoded(out, static_cast<unsigned char>(ch));
    }
    return out;
}

}  // namespace tamzo
