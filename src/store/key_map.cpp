/*
 * Keeps pairs of 256-bit numbers in a growing array, finds them through a separate hash index, and
 * puts texts that canonical_hex does not accept in an ordered map. The text forms of set and find
 * both make that test first, so they reach the same store. The index refers to entries by
 * position, not by pointer, so the array can be copied or moved without touching it. Keys are
 * wiped before their memory is given back.
 */
#include "src/store/key_map.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

#include "core/wipe.hpp"
#include "src/platform/process.hpp"
#include "src/store/address_list.hpp"

namespace tamzo {

namespace {

// SplitMix64's finaliser over every limb: addresses are public keys, but a file written by hand
// may hold any numbers.
uint64_t hash_of(const U256& address) {
    uint64_t hash = 0;
    for (uint64_t limb : address.limbs) {
        hash ^= limb;
        hash += 0x9E3779B97F4A7C15;
        hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9;
        hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EB;
        hash ^= hash >> 31;
    }
    return hash;
}

// Entries are only ever added, so no key lies beyond the size.
void wipe_entries(std::vector<KeyMap::Entry>& entries) {
    wipe(entries.data(), entries.size() * sizeof(KeyMap::Entry));
}

void wipe_others(KeyMap::Others& others) {
    for (auto& [address, key] : others)
        wipe(&key, sizeof key);
}

// A slot's upper half: the upper half of the hash of the address it holds.
uint64_t tag_of(uint64_t hash) {
    return hash & 0xFFFFFFFF00000000;
}

// A slot's lower half: the position of its entry plus one.
uint32_t position_in(uint64_t slot) {
    return static_cast<uint32_t>(slot);
}

bool same(const U256& a, const U256& b) {
    return ((a.limbs[0] ^ b.limbs[0]) | (a.limbs[1] ^ b.limbs[1]) | (a.limbs[2] ^ b.limbs[2]) |
            (a.limbs[3] ^ b.limbs[3])) == 0;
}

}  // namespace

KeyMap::KeyMap(const KeyMap& other)
    : entries_(other.entries_), slots_(other.slots_), others_(other.others_) {}

KeyMap& KeyMap::operator=(const KeyMap& other) {
    if (this != &other) {
        KeyMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KeyMap::KeyMap(KeyMap&& other) noexcept
    : entries_(std::move(other.entries_)),
      slots_(std::move(other.slots_)),
      others_(std::move(other.others_)) {
    // A moved-from std::map has no specified content, so clear() makes the source definitely empty
    // and usable again.
    other.clear();
}

KeyMap& KeyMap::operator=(KeyMap&& other) noexcept {
    if (this != &other) {
        // The old keys must be wiped before the moves below release their buffers.
        clear();
        entries_ = std::move(other.entries_);
        slots_ = std::move(other.slots_);
        others_ = std::move(other.others_);
        other.clear();
    }
    return *this;
}

KeyMap::~KeyMap() {
    wipe_entries(entries_);
    wipe_others(others_);
}

void KeyMap::clear() {
    // Wiping goes by size(), so it has to come before the vector is emptied.
    wipe_entries(entries_);
    entries_.clear();
    slots_.clear();
    wipe_others(others_);
    others_.clear();
}

// The slot that holds the address, or the free slot where it would go.
size_t KeyMap::slot_of(const U256& address, uint64_t hash) const {
    // The slot count must be a power of two for this mask to work, and not zero. Since at least
    // half of the slots are free, the probe ends; from slot 31 of 32 it wraps to 0.
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = tag_of(hash);
    size_t slot = static_cast<size_t>(hash) & mask;
    while (slots_[slot] != 0 && (tag_of(slots_[slot]) != tag ||
                                 !same(entries_[position_in(slots_[slot]) - 1].address, address))) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

std::optional<size_t> KeyMap::position(const U256& address) const {
    if (slots_.empty())
        return std::nullopt;
    const uint64_t slot = slots_[slot_of(address, hash_of(address))];
    if (slot == 0)
        return std::nullopt;
    return position_in(slot) - 1;
}

const U256* KeyMap::find(const U256& address) const {
    auto at = position(address);
    // The pointer holds only until the map is cleared or a new address makes the entries move.
    return at ? &entries_[*at].key : nullptr;
}

const U256* KeyMap::find(std::string_view address) const {
    if (auto value = canonical_hex(address))
        return find(*value);
    auto found = others_.find(address);
    return found == others_.end() ? nullptr : &found->second;
}

void KeyMap::set(std::string_view address, const U256& key) {
    if (auto value = canonical_hex(address)) {
        set(*value, key);
        return;
    }
    auto found = others_.find(address);
    if (found != others_.end())
        found->second = key;
    else
        others_.emplace(std::string(address), key);
}

void KeyMap::set(const U256& address, const U256& key) {
    // Keeps half of the slots free, counting the entry to come: with 16 entries, 32 slots are
    // fewer than 34, so the index doubles to 64. This must precede slot_of, whose result a new
    // index would make stale.
    if (slots_.size() < 2 * (entries_.size() + 1))
        index_all(std::max<size_t>(32, 2 * slots_.size()));
    const uint64_t hash = hash_of(address);
    const size_t slot = slot_of(address, hash);
    if (slots_[slot] != 0) {
        entries_[position_in(slots_[slot]) - 1].key = key;
        return;
    }
    // A position plus one must fit a slot's lower 32 bits.
    if (entries_.size() >= UINT32_MAX - 1)
        throw std::length_error("too many wallets");
    // Growing here keeps push_back from reallocating by itself, which would leave unwiped keys
    // behind.
    if (entries_.size() == entries_.capacity())
        grow(std::max<size_t>(16, 2 * entries_.capacity()));
    entries_.push_back(Entry{address, key});
    // After the push, size() is the new entry's position plus one.
    slots_[slot] = tag_of(hash) | entries_.size();
}

void KeyMap::reserve(size_t count) {
    if (count > entries_.capacity())
        grow(count);
    // For 1000 addresses this gives 2048 slots, enough for set() to add them all without indexing
    // again.
    if (slots_.size() < 2 * count)
        index_all(std::bit_ceil(2 * count));
}

uint64_t KeyMap::bytes_for(uint64_t count) {
    return count * sizeof(Entry) + std::bit_ceil(2 * count) * sizeof(uint64_t);
}

void KeyMap::index_all(size_t slots) {
    std::vector<uint64_t> larger;
    larger.reserve(slots);
    platform::prefer_huge_pages(larger.data(), slots * sizeof(uint64_t));
    // Zero marks a free slot; the pages are first written here, after the huge page request.
    larger.resize(slots);
    slots_ = std::move(larger);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const uint64_t hash = hash_of(entries_[i].address);
        slots_[slot_of(entries_[i].address, hash)] = tag_of(hash) | (i + 1);
    }
}

// A vector that grows itself leaves the keys behind in the buffer it gives back: they are moved
// by hand and the old buffer wiped first.
void KeyMap::grow(size_t capacity) {
    std::vector<Entry> larger;
    larger.reserve(capacity);
    platform::prefer_huge_pages(larger.data(), capacity * sizeof(Entry));
    larger.assign(entries_.begin(), entries_.end());
    wipe_entries(entries_);
    entries_ = std::move(larger);
}

bool operator==(const KeyMap& a, const KeyMap& b) {
    if (a.entries_.size() != b.entries_.size() || a.others_ != b.others_)
        return false;
    // Sizes are equal and addresses within a map are distinct, so finding each entry of one map in
    // the other is enough.
    for (const KeyMap::Entry& entry : a.entries_) {
        const U256* key = b.find(entry.address);
        if (key == nullptr || *key != entry.key)
            return false;
    }
    return true;
}

}  // namespace tamzo
