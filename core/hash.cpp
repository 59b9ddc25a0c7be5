#include "core/hash.hpp"

namespace tamzo {

// The limbs, least significant first, are the value's little-endian byte form eight bytes at a
// time. Absorbed as words they skip the byte form, written and read back at once, which cost
// about 14 ns a value on Zen 5 (a fifth of a two-value hash); the digest comes back as words too.
void Hasher::update(const U256& value) {
    sponge_.update_words(value.limbs);
}

U256 Hasher::finish() {
    return U256{sponge_.finish_words()};
}

U256 hash_values(std::span<const U256> values) {
    Hasher hasher;
    for (const U256& value : values)
        hasher.update(value);
    return hasher.finish();
}

U256 transaction_message(const U256& coin, const U256& addr, uint64_t counter) {
    // The counter is widened to a full value, making the message 3 · 32 = 96 bytes.
    const U256 values[] = {coin, addr, from_u64(counter)};
    return hash_values(values);
}

}  // namespace tamzo
