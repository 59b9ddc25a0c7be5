#include "core/schema.hpp"

#include <openssl/crypto.h>

#include "core/edwards.hpp"
#include "core/modarith.hpp"
#include "core/random.hpp"

namespace tamzo {

U256 random_private_key() {
    return rem(random_u256(), ed25519().L);
}

U256 get_public(const U256& private_key) {
    // A multiple of G never has Z = 0 (the formulas are complete), so the encoding exists.
    return encode_point(base_mul(private_key)).value();
}

std::expected<Signature, CoreError> build_signature(const U256& msg, const U256& private_key) {
    // Whoever learns a nonce learns the key from the signature: it does not outlive the call.
    U256 nonce = random_private_key();
    auto signature = build_signature_with_nonce(msg, private_key, nonce);
    OPENSSL_cleanse(&nonce, sizeof nonce);
    return signature;
}

std::expected<Signature, CoreError> build_signature_with_nonce(const U256& msg,
                                                               const U256& private_key,
                                                               const U256& nonce) {
    const U256& L = ed25519().L;
    auto nonce_inverse = inv_mod(nonce, L);
    if (!nonce_inverse)
        return std::unexpected(CoreError::ZeroNonce);
    auto r = encode_point(base_mul(nonce));
    if (!r)
        return std::unexpected(r.error());
    U256 t = mul_mod(private_key, *r, L);  // both factors unreduced; r keeps bit 255
    U256 u = add_mod(rem(msg, L), t, L);
    const Signature signature{*r, mul_mod(u, *nonce_inverse, L)};
    OPENSSL_cleanse(&*nonce_inverse, sizeof(U256));
    OPENSSL_cleanse(&t, sizeof t);
    OPENSSL_cleanse(&u, sizeof u);
    return signature;
}

std::expected<U256, CoreError> extract_public(const U256& msg, const Signature& signature) {
    const U256& L = ed25519().L;
    auto R = decode_point(signature.r);
    if (!R)
        return std::unexpected(R.error());
    auto r_inverse = inv_mod(signature.r, L);  // of the whole r, bit 255 included
    if (!r_inverse)
        return std::unexpected(r_inverse.error());
    U256 t1 = mul_mod(signature.s, *r_inverse, L);
    U256 t2 = mul_mod(msg, *r_inverse, L);
    // R may have a small-order part: t1·R is taken as it is, never with t1 reduced further.
    Point A = point_add(scalar_mul(t1, *R), point_neg(base_mul(t2)));
    return encode_point(A);
}

}  // namespace tamzo
