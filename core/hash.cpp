/*
 * Wraps an OpenSSL digest context so that values are absorbed one by one and read back as one
 * number; any OpenSSL failure aborts the process, so callers get no error to handle.
 */
#include "core/hash.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <initializer_list>

namespace tamzo {

namespace {

// Fetched once: an implicit fetch on every init costs more than the hashing of short input.
const EVP_MD* sha3_256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    if (md == nullptr)
        std::abort();
    return md;
}

}  // namespace

struct Hasher::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State() {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha3_256_md(), nullptr) != 1)
            std::abort();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {}
// Defaulted here because unique_ptr can delete State only where it is a complete type.
Hasher::~Hasher() = default;
// The source is left with a null state_, so it must be assigned to before it hashes again.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const U256& value) {
    Bytes32 bytes = to_bytes_le(value);
    if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1)
        std::abort();
}

U256 Hasher::finish() {
    Bytes32 digest{};
    unsigned int length = 0;
    // The final call closes the context, so it must be initialised again, after the digest is
    // taken, before the next update.
    if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(state_->ctx, sha3_256_md(), nullptr) != 1) {
        std::abort();
    }
    return from_bytes_le(digest);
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
