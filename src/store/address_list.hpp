#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/u256.hpp"

// The account's wallet addresses in derivation order (`wallets_seq`), held as numbers: the file
// holds them as texts, and a text that is not the canonical form of a number is kept as it is.
namespace tamzo {

// The number whose canonical text (to_hex: 64 upper-case hex digits) is exactly `text`; nothing
// for any other text, which then has to be kept as a text to come back unchanged.
[[nodiscard]] std::optional<U256> canonical_hex(std::string_view text);

// Canonical addresses take 32 bytes each; any other text (lower case, another length, anything a
// hand or another tool wrote) takes its place in a list of its own, in order.
class AddressList {
  public:
    void push_back(std::string_view text);
    void push_back(const U256& address) { values_.push_back(address); }
    void pop_back();
    void clear();
    // Room for `count` entries, so that a list of known size is not copied as it grows.
    void reserve(size_t count);
    // What reserve(count) takes.
    [[nodiscard]] static uint64_t bytes_for(uint64_t count) { return count * sizeof(U256); }

    [[nodiscard]] size_t size() const { return values_.size(); }
    [[nodiscard]] bool empty() const { return values_.empty(); }
    // Entry i as its text.
    [[nodiscard]] std::string at(size_t i) const;

    // Calls visit(text, value) for every entry in order; value is null for a text kept as it is.
    template <class Visit>
    void for_each(Visit visit) const {
        char text[64];
        auto other = others_.begin();
        for (size_t i = 0; i < values_.size(); ++i) {
            if (other != others_.end() && other->first == i) {
                visit(std::string_view(other->second), static_cast<const U256*>(nullptr));
                ++other;
            } else {
                write_hex(text, values_[i]);
                visit(std::string_view(text, sizeof text), &values_[i]);
            }
        }
    }

    friend bool operator==(const AddressList&, const AddressList&) = default;

  private:
    std::vector<U256> values_;  // zero where the entry is a text of others_
    std::vector<std::pair<size_t, std::string>> others_;  // (position, text), by position
};

}  // namespace tamzo
