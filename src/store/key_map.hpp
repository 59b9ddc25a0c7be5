#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/u256.hpp"

// The account's private keys by address (`wallets_map`), held as numbers: an address whose text
// is canonical and its key take 64 bytes, against some 300 as texts in a hash map. An address
// text that is not canonical keeps its text, in a map of its own.
namespace tamzo {

class KeyMap {
  public:
    struct Entry {
        U256 address;
        U256 key;
    };
    using Others = std::map<std::string, U256, std::less<>>;

    KeyMap() = default;
    KeyMap(const KeyMap& other);
    KeyMap& operator=(const KeyMap& other);
    KeyMap(KeyMap&& other) noexcept;
    KeyMap& operator=(KeyMap&& other) noexcept;
    // The keys are wiped when they go.
    ~KeyMap();

    // Sets the key of the wallet named by exactly this text; a name set before gets the new key.
    void set(std::string_view address, const U256& key);
    void set(const U256& address, const U256& key);
    // The key of the wallet named by exactly this text, or null. It points into the map, so that
    // no copy of the key is left behind to wipe.
    [[nodiscard]] const U256* find(std::string_view address) const;
    [[nodiscard]] const U256* find(const U256& address) const;
    // Where the canonical address stands in canonical().
    [[nodiscard]] std::optional<size_t> position(const U256& address) const;

    [[nodiscard]] size_t size() const { return entries_.size() + others_.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    // Canonical addresses in the order in which they were first set.
    [[nodiscard]] std::span<const Entry> canonical() const { return entries_; }
    // The addresses kept as texts, in text order.
    [[nodiscard]] const Others& others() const { return others_; }
    void clear();
    // Room for `count` canonical addresses, so that a map of known size is neither copied nor
    // indexed anew as it grows.
    void reserve(size_t count);
    // What reserve(count) takes.
    [[nodiscard]] static uint64_t bytes_for(uint64_t count);

    // Calls visit(text, key) for every member: canonical() in order, then others().
    template <class Visit>
    void for_each(Visit visit) const {
        char text[64];
        for (const Entry& entry : entries_) {
            write_hex(text, entry.address);
            visit(std::string_view(text, sizeof text), entry.key);
        }
        for (const auto& [address, key] : others_)
            visit(std::string_view(address), key);
    }

    // The same members with the same keys, in any order.
    friend bool operator==(const KeyMap& a, const KeyMap& b);

  private:
    void grow(size_t capacity);
    void index_all(size_t slots);
    [[nodiscard]] size_t slot_of(const U256& address, uint64_t hash) const;

    std::vector<Entry> entries_;
    // Open addressing over entries_: each slot holds an entry's position plus one (0 when free)
    // in its low half and the upper half of the address's hash in its high half, so that a probe
    // rarely has to look at an entry; at most half of the slots are taken.
    std::vector<uint64_t> slots_;
    Others others_;
};

}  // namespace tamzo
