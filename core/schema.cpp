#include "core/schema.hpp"

#include "core/edwards.hpp"
#include "core/modarith.hpp"
#include "core/random.hpp"
#include "core/scalar25519.hpp"
#include "core/wipe.hpp"

namespace tamzo {

namespace {

// A nonce in [1, L): 1 + (a random value mod L − 1). A nonce of zero has no inverse, and a test of
// a drawn nonce for zero would be a branch on it; drawn this way there is nothing to test.
U256 random_nonce() {
    static const U256 l_minus_one = sub_wrap(ed25519().L, from_u64(1));
    U256 draw = random_u256();
    const U256 nonce = add_wrap(rem(draw, l_minus_one), from_u64(1));
    wipe(&draw, sizeof draw);
    return nonce;
}

// s = (msg + key·r)/nonce mod L, for a nonce that is not a multiple of L.
Signature sign(const U256& msg, const U256& private_key, const U256& nonce) {
    const U256 r = encode_secret_point(base_mul(nonce));  // whole, bit 255 included
    U256 nonce_inverse = sc_invert(nonce);
    U256 t = sc_mul(private_key, r);  // both factors unreduced: the full product modulo L
    U256 u = sc_add(sc_reduce(msg), t);
    const Signature signature{r, sc_mul(u, nonce_inverse)};
    wipe(&nonce_inverse, sizeof nonce_inverse);
    wipe(&t, sizeof t);
    wipe(&u, sizeof u);
    return signature;
}

}  // namespace

U256 random_private_key() {
    return sc_reduce(random_u256());
}

U256 get_public(const U256& private_key) {
    return encode_secret_point(base_mul(private_key));
}

Result<Signature> build_signature(const U256& msg, const U256& private_key) {
    // Whoever learns a nonce learns the key from the signature: it does not outlive the call.
    U256 nonce = random_nonce();
    const Signature signature = sign(msg, private_key, nonce);
    wipe(&nonce, sizeof nonce);
    return signature;
}

Result<Signature> build_signature_with_nonce(const U256& msg, const U256& private_key,
                                             const U256& nonce) {
    if (sc_reduce(nonce).is_zero())
        return fail(FailureKind::ZeroNonce);
    return sign(msg, private_key, nonce);
}

Result<U256> extract_public(const U256& msg, const Signature& signature) {
    auto R = decode_point(signature.r);
    if (!R)
        return std::unexpected(R.error());
    // Of the whole r, bit 255 included.
    if (sc_reduce(signature.r).is_zero())
        return fail(FailureKind::NoInverse);
    const U256 r_inverse = sc_invert(signature.r);
    const U256 t1 = sc_mul(signature.s, r_inverse);
    const U256 t2 = sc_mul(msg, r_inverse);
    // R may have a small-order part: t1·R is taken as it is, never with t1 reduced further.
    Point A = point_add(scalar_mul(t1, *R), point_neg(base_mul(t2)));
    return encode_point(A);
}

}  // namespace tamzo
