#include "src/base/output.hpp"

#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "core/text.hpp"

namespace tamzo {

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Calls `show(text)` for every run of harmless characters and `escape(text)` with the text of
// every control character or stray byte, in order.
template <class Show, class Escape>
void split_controls(std::string_view text, Show show, Escape escape) {
    while (!text.empty()) {
        auto cp = first_code_point(text);
        const size_t length = cp ? cp->length : 1;
        if (!cp || is_control(cp->value)) {
            escape(cp ? std::optional<char32_t>(cp->value) : std::nullopt, text.substr(0, length));
        } else {
            show(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
}

}  // namespace

bool has_control_character(std::string_view text) {
    bool found = false;
    split_controls(
        text, [](std::string_view) {},
        [&](std::optional<char32_t>, std::string_view) { found = true; });
    return found;
}

std::string printable(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    split_controls(
        text, [&](std::string_view plain) { out += plain; },
        [&](std::optional<char32_t> code_point, std::string_view bytes) {
            if (code_point && *code_point >= 0x80) {
                out += "\\u00";
                out += kDigits[(*code_point >> 4) & 0xF];
                out += kDigits[*code_point & 0xF];
                return;
            }
            const auto byte = static_cast<unsigned char>(bytes[0]);
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        });
    return out;
}

void print_line(std::string_view line) {
    static std::mutex stdout_lock;
    std::string whole(line);
    whole += '\n';
    std::lock_guard guard(stdout_lock);
    std::cout << whole << std::flush;
}

}  // namespace tamzo
