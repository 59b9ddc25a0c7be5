// Checks that no branch and no memory address depends on a secret, under Valgrind's memcheck
// (the ctgrind method): the seed, the private keys and every byte the operating system's random
// source hands to the generator are marked undefined, so memcheck reports each conditional jump
// and each address computed from them ("depends on uninitialised value(s)"). Results that are
// public by design (addresses, the two halves of a signature) are marked defined again where they
// leave the library, before they are compared.
//
// Covered: wallet derivation from the seed (skip of one and of many wallets, next, the addresses),
// get_public, key drawing, build_signature with its nonce, and rem, add_mod, sub_mod, neg_mod,
// mul_mod and pow_mod of the generic modular arithmetic (core's rem, and the tests' referee in
// tests/support/). Not covered, because they branch on their values by design: the phrase
// functions, the text forms of keys, build_signature_with_nonce's zero test and extraction.
//
// CTest runs it as `valgrind --error-exitcode=1 ... ct_check`; outside valgrind it refuses to run,
// since the marks would do nothing there.
#include <sys/types.h>
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include "core/edwards.hpp"
#include "core/modarith.hpp"
#include "core/scalar25519.hpp"
#include "core/schema.hpp"
#include "core/seed.hpp"
#include "tests/support/modarith.hpp"
#include "tests/support/wallets.hpp"

// The operating system's random bytes, marked undefined as they arrive: they key the generator,
// so every key and nonce drawn from it is a secret to memcheck. Valgrind finds this wrapper by
// its name and routes glibc's getrandom through it.
extern "C" ssize_t I_WRAP_SONAME_FNNAME_ZU(libcZdsoZa, getrandom)(void* buffer, size_t length,
                                                                  unsigned int flags) {
    OrigFn original;
    VALGRIND_GET_ORIG_FN(original);
    long result = 0;
    CALL_FN_W_WWW(result, original, buffer, length, flags);
    if (result > 0)
        VALGRIND_MAKE_MEM_UNDEFINED(buffer, static_cast<size_t>(result));
    return result;
}

namespace {

using namespace tamzo;

int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ct_check: %s\n", what);
        ++failures;
    }
}

void mark_secret(U256& value) {
    VALGRIND_MAKE_MEM_UNDEFINED(&value, sizeof value);
}

// A copy of a value that is public by design, as it leaves the library.
U256 published(U256 value) {
    VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
    return value;
}

// Whether memcheck holds every bit of the value undefined: proof that a secret really is marked,
// so that a mark that failed to take cannot pass for a clean run.
bool is_marked_secret(const U256& value) {
    unsigned char bits[sizeof value];
    if (VALGRIND_GET_VBITS(&value, bits, sizeof value) != 1)
        return false;
    for (unsigned char b : bits) {
        if (b != 0xFF)
            return false;
    }
    return true;
}

}  // namespace

int main() {
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "ct_check: run it under valgrind's memcheck (ctest does)\n");
        return 2;
    }
    // The results with defined inputs first: the marked runs must give the same.
    const U256 seed_value =
        from_hex("00000000000000000000000000000000C0FFEE0123456789ABCDEF0011223344").value();
    const U256 msg =
        from_hex("4E9E3BED9971DB8147A0B2A59BB4B4186FD8F9CA9BC70840D94DB40C9791629E").value();
    const std::vector<WalletKeys> reference = derive_wallets(seed_value, 1, 2);
    // A skip of many wallets is one exponentiation of the seed: its products run on the secret.
    constexpr uint64_t kFar = 0xC0FFEE0123456789;
    const std::vector<WalletKeys> far_reference = derive_wallets(seed_value, kFar, 1);

    // Wallet derivation: one skipped step, two yielded ones and their addresses.
    U256 seed = seed_value;
    mark_secret(seed);
    const std::vector<WalletKeys> wallets = derive_wallets(seed, 1, 2);
    for (size_t i = 0; i < wallets.size(); ++i) {
        expect(is_marked_secret(wallets[i].private_key), "a derived key is not marked secret");
        expect(published(wallets[i].address) == reference[i].address,
               "a derived address differs from the unmarked run");
    }

    const std::vector<WalletKeys> far = derive_wallets(seed, kFar, 1);
    expect(is_marked_secret(far[0].private_key), "a key after a long skip is not marked secret");
    expect(published(far[0].address) == far_reference[0].address,
           "an address after a long skip differs from the unmarked run");

    // get_public and signing with the derived key; the nonce comes from the generator.
    const U256 key = wallets[0].private_key;
    const U256 public_key = published(get_public(key));
    expect(public_key == reference[0].address, "get_public differs from the derivation");
    auto signature = build_signature(msg, key);
    expect(signature.has_value(), "signing failed");
    if (signature) {
        const Signature sent{published(signature->r), published(signature->s)};
        auto signer = extract_public(msg, sent);
        expect(signer && *signer == public_key, "the signature does not extract the signer");
    }

    // The generic modular arithmetic makes the same promise (the nonce draw uses its rem); its
    // results are checked against the arithmetic modulo L.
    const U256 a = wallets[0].private_key, b = wallets[1].private_key;
    const U256& L = ed25519().L;
    expect(published(mul_mod(a, b, L)) == published(sc_mul(a, b)), "mul_mod differs from sc_mul");
    expect(published(add_mod(a, b, L)) == published(sc_add(a, b)), "add_mod differs from sc_add");
    expect(published(add_mod(sub_mod(a, b, L), b, L)) == published(a), "sub_mod does not undo");
    expect(published(add_mod(neg_mod(a, L), a, L)).is_zero(), "neg_mod does not cancel");
    expect(published(pow_mod(a, from_u64(3), L)) == published(sc_mul(sc_mul(a, a), a)),
           "pow_mod differs from sc_mul");

    // A key drawn from the generator: secret only if the random bytes were marked.
    const U256 drawn = random_private_key();
    expect(is_marked_secret(drawn),
           "a drawn key is not marked secret: getrandom was not intercepted");
    const U256 drawn_public = published(get_public(drawn));
    expect(drawn_public == get_public(published(drawn)), "get_public of a drawn key differs");

    std::printf("ct_check: %s, memcheck errors: %u\n", failures == 0 ? "done" : "FAILED",
                VALGRIND_COUNT_ERRORS);
    return failures == 0 ? 0 : 1;
}
