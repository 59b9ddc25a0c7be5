#include "core/hash.hpp"

namespace tamzo {

void Hasher::update(const U256& value) {
    sponge_.update(to_bytes_le(value));
}

U256 Hasher::finish() {
    return from_bytes_le(sponge_.finish());
}

U256 hash_values(std::span<const U256> values) {
    Hasher hasher;
    for (const U256& value : values)
        hasher.update(value);
    return hasher.finish();
}

U256 transaction_message(const U256& coin, const U256& addr, uint64_t counter) {
    const U256 values[] = {coin, addr, from_u64(counter)};
    return hash_values(values);
}

}  // namespace tamzo
