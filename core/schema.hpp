#pragma once

#include <expected>

#include "core/failure.hpp"
#include "core/u256.hpp"

// The protocol's signature scheme: ECDSA-like signing on the Ed25519 curve, where r is the whole
// encoded nonce point and the signer's public key is extracted rather than verified.
//
// Secrets: random_private_key, get_public and build_signature take keys and nonces and run in
// time independent of them (core/scalar25519.hpp, the masked tables of core/edwards.hpp).
// build_signature_with_nonce is constant time too, except for its test of whether the given
// nonce is a multiple of L. extract_public works on public values and branches on them.
namespace tamzo {

struct Signature {
    U256 r;  // an encoded point; bit 255 may be set
    U256 s;  // below L
    friend bool operator==(const Signature&, const Signature&) = default;
};

// A random scalar below L, from the calling thread's generator.
[[nodiscard]] U256 random_private_key();
// The encoded point key·G; the key is not reduced first.
[[nodiscard]] U256 get_public(const U256& private_key);
// Never fails: the nonce is drawn from [1, L), where every value has an inverse.
[[nodiscard]] Result<Signature> build_signature(const U256& msg, const U256& private_key);
// Signing with a given nonce, for tests and known-answer vectors. Fails with ZeroNonce for a
// multiple of L, which has no inverse.
[[nodiscard]] Result<Signature> build_signature_with_nonce(const U256& msg, const U256& private_key,
                                                           const U256& nonce);
// Fails when r does not decode to a point or has no inverse modulo L.
[[nodiscard]] Result<U256> extract_public(const U256& msg, const Signature& signature);

}  // namespace tamzo
