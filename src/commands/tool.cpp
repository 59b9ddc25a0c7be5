/*
 * Runs the key, phrase, hash and signature primitives on typed or freshly generated values and
 * prints the results. Typed keys, messages and signatures pass through from_hex first, and a
 * failure in reading, computing or printing ends the command as its own failure. The signature
 * printed by one command is the input another takes apart to recover the public key.
 */
#include "src/commands/tool.hpp"

#include "core/hash.hpp"
#include "core/schema.hpp"
#include "core/secret.hpp"
#include "core/seed.hpp"
#include "core/u256.hpp"
#include "src/base/output.hpp"

namespace tamzo {

Outcome tool_gen_key() {
    return done_if(print_line(to_hex(random_private_key())));
}

Outcome tool_gen_pair() {
    const U256 key = random_private_key();
    // The public key comes first, then the private key, in the same layout as the lines of
    // tool_gen_wallets.
    return done_if(print_line(to_hex(get_public(key)) + " " + to_hex(key)));
}

Outcome tool_get_public(const KeyArgs& args) {
    return done_if(from_hex(args.key).and_then(
        [](const U256& key) { return print_line(to_hex(get_public(key))); }));
}

Outcome tool_gen_seed() {
    const Secret phrase = generate_phrase();
    return done_if(print_line(phrase.view()));
}

Outcome tool_gen_wallets(const GenWalletsArgs& args) {
    const PhraseWords words = phrase_words_at_spaces(args.seed);
    // Any other count ends here, before a seed value is worked out: 11 words give InvalidData and
    // print no wallet.
    if (words.size() != 12) {
        return fail(FailureKind::InvalidData,
                    "the seed phrase must be 12 words separated by single spaces");
    }
    auto seed = seed_value_from_phrase(words.words());
    if (!seed)
        return std::unexpected(std::move(seed.error()));
    // Printed as they come, so that a large count needs no memory and shows progress; output
    // that goes nowhere stops the work.
    WalletSequence sequence(*seed);
    // The skip must come before the first next(): with offset 5 and count 3, the first five
    // wallets are passed over and three lines follow. A count of 0 prints nothing and still
    // succeeds.
    if (args.offset > 0)
        sequence.skip(args.offset);
    for (uint64_t i = 0; i < args.count; ++i) {
        const U256 key = sequence.next();
        if (auto shown = print_line(to_hex(get_public(key)) + " " + to_hex(key)); !shown)
            return std::unexpected(std::move(shown.error()));
    }
    return done();
}

Outcome tool_hash(const HashArgs& args) {
    Hasher hasher;
    // The parsed numbers are hashed, not the typed characters, and their order matters. One
    // unreadable argument ends the command before any hash is printed.
    for (const std::string& text : args.msg) {
        auto value = from_hex(text);
        if (!value)
            return std::unexpected(std::move(value.error()));
        hasher.update(*value);
    }
    return done_if(print_line(to_hex(hasher.finish())));
}

Outcome tool_build_signature(const SignArgs& args) {
    auto msg = from_hex(args.msg);
    if (!msg)
        return std::unexpected(std::move(msg.error()));
    return done_if(from_hex(args.key)
                       .and_then([&](const U256& key) { return build_signature(*msg, key); })
                       .and_then([](const Signature& signature) {
                           // No separator stands between r and s, because tool_extract_public cuts
                           // the text at position 64.
                           return print_line(to_hex(signature.r) + to_hex(signature.s));
                       }));
}

Outcome tool_extract_public(const ExtractPublicArgs& args) {
    auto msg = from_hex(args.msg);
    if (!msg)
        return std::unexpected(std::move(msg.error()));
    // r is the first 64 characters and s starts at position 64; a shorter s fails from_hex.
    const std::string& signature = args.signature;
    auto r = from_hex(signature);
    if (!r)
        return std::unexpected(std::move(r.error()));
    // substr throws when its start lies past the end, so a signature of 40 characters is given an
    // empty s instead of raising an exception.
    return done_if(from_hex(signature.size() > 64 ? signature.substr(64) : std::string())
                       .and_then([&](const U256& s) {
                           return extract_public(*msg, Signature{*r, s});
                       })
                       .and_then([](const U256& key) { return print_line(to_hex(key)); }));
}

}  // namespace tamzo
