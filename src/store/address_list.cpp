/*
 * Stores each address as a number in values_ and falls back to others_ for text that would not
 * come back unchanged from its number. Such text still takes a slot in values_, so a position
 * means the same entry in both lists. Entries are added and removed only at the end, which keeps
 * others_ sorted for the binary search in at.
 */
#include "src/store/address_list.hpp"

#include "src/platform/process.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tamzo {

namespace {

// The value of each upper-case hex digit, and 16 for every other byte: a loaded account reads
// millions of these.
constexpr std::array<uint8_t, 256> kDigits = [] {
    std::array<uint8_t, 256> digits{};
    digits.fill(16);
    for (uint8_t i = 0; i < 10; ++i)
        digits['0' + i] = i;
    for (uint8_t i = 0; i < 6; ++i)
        digits['A' + i] = static_cast<uint8_t>(10 + i);
    return digits;
}();

}  // namespace

std::optional<U256> canonical_hex(std::string_view text) {
    if (text.size() != 64)
        return std::nullopt;
    U256 value;
    // Valid digits stay below 16, so bit 4 is set only by a bad byte, and one test after the loops
    // covers all 64.
    unsigned bad = 0;
    for (size_t limb = 0; limb < 4; ++limb) {
        uint64_t digits = 0;
        for (size_t i = 0; i < 16; ++i) {
            const uint8_t digit = kDigits[static_cast<unsigned char>(text[limb * 16 + i])];
            bad |= digit;
            digits = (digits << 4) | (digit & 0xF);
        }
        value.limbs[3 - limb] = digits;
    }
    if ((bad & 16) != 0)
        return std::nullopt;
    return value;
}

void AddressList::reserve(size_t count) {
    if (count <= values_.capacity())
        return;
    std::vector<U256> larger;
    larger.reserve(count);
    // Asked between reserve and assign, while the new memory is allocated but not yet written by
    // the copy.
    platform::prefer_huge_pages(larger.data(), count * sizeof(U256));
    larger.assign(values_.begin(), values_.end());
    values_ = std::move(larger);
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
    // Compared before values_ shrinks, as the last position is size() - 1. The list must not be
    // empty.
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
    // The search finds the first position not below i: with texts at 2 and 5, i = 3 lands on 5 and
    // is answered from values_.
    if (other != others_.end() && other->first == i)
        return other->second;
    return to_hex(values_.at(i));
}

}  // namespace tamzo
