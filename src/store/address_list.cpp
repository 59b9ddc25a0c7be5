#include "src/store/address_list.hpp"

#include <algorithm>

namespace tamzo {

std::optional<U256> canonical_hex(std::string_view text) {
    if (text.size() != 64)
        return std::nullopt;
    U256 value;
    for (size_t limb = 0; limb < 4; ++limb) {
        uint64_t digits = 0;
        for (size_t i = 0; i < 16; ++i) {
            const char c = text[limb * 16 + i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
            digits = (digits << 4) | digit;
        }
        value.limbs[3 - limb] = digits;
    }
    return value;
}

void AddressList::push_back(std::string_view text) {
    if (auto value = canonical_hex(text)) {
        values_.push_back(*value);
        return;
    }
    values_.emplace_back();
    others_.emplace_back(values_.size() - 1, std::string(text));
}

void AddressList::pop_back() {
    if (!others_.empty() && others_.back().first == values_.size() - 1)
        others_.pop_back();
    values_.pop_back();
}

void AddressList::clear() {
    values_.clear();
    others_.clear();
}

std::string AddressList::at(size_t i) const {
    auto other = std::lower_bound(others_.begin(), others_.end(), i,
                                  [](const auto& entry, size_t at) { return entry.first < at; });
    if (other != others_.end() && other->first == i)
        return other->second;
    return to_hex(values_.at(i));
}

}  // namespace tamzo
