/*
 * Runs the core's key, seed, hash and signature functions on values typed as text and prints the
 * results in hex, or as words for a new phrase. Typed values are parsed before they are used, and
 * the first one that fails ends the command with its failure. The commands share no state, but
 * their outputs fit together: a printed signature can be given to tool_extract_public.
 */
#include "src/commands/tool.hpp"

#include "core/hash.hpp"
#include "core/schema.hpp"
#include "core/secret.hpp"
#include "core/seed.hpp"
#include "core/u256.hpp"
#include "src/base/output.hpp"

namespace tamzo {

Status tool_gen_key() {
    return print_line(to_hex(random_private_key()));
}

Status tool_gen_pair() {
    const U256 key = random_private_key();
    // The public key comes first and the private key second, the same order as in
    // tool_gen_wallets.
    return print_line(to_hex(get_public(key)) + " " + to_hex(key));
}

Status tool_get_public(const KeyArgs& args) {
    auto key = lift(from_hex(args.key));
    if (!key)
        return std::unexpected(key.error());
    return print_line(to_hex(get_public(*key)));
}

Status tool_gen_seed() {
    const Secret phrase = generate_phrase();
    return print_line(phrase.view());
}

Status tool_gen_wallets(const GenWalletsArgs& args) {
    const PhraseWords words = phrase_words_at_spaces(args.seed);
    if (words.size() != 12) {
        return std::unexpected(
            Failure::custom(FailureKind::InvalidData,
                            "the seed phrase must be 12 words separated by single spaces"));
    }
    auto seed = lift(seed_value_from_phrase(words.words()));
    if (!seed)
        return std::unexpected(seed.error());
    // Printed as they come, so that a large count needs no memory and shows progress; output
    // that goes nowhere stops the work.
    WalletSequence sequence(*seed);
    // Skipped wallets are not printed: offset 3 with count 2 passes over three wallets and prints
    // the fourth and fifth.
    if (args.offset > 0)
        sequence.skip(args.offset);
    for (uint64_t i = 0; i < args.count; ++i) {
        const U256 key = sequence.next();
        if (auto shown = print_line(to_hex(get_public(key)) + " " + to_hex(key)); !shown)
            return shown;
    }
    return {};
}

Status tool_hash(const HashArgs& args) {
    Hasher hasher;
    // The values enter one hasher in the order given, so swapping two of them changes the hash.
    // The hash is printed only after all have parsed.
    for (const std::string& text : args.msg) {
        auto value = lift(from_hex(text));
        if (!value)
            return std::unexpected(value.error());
        hasher.update(*value);
    }
    return print_line(to_hex(hasher.finish()));
}

Status tool_build_signature(const SignArgs& args) {
    auto msg = lift(from_hex(args.msg));
    if (!msg)
        return std::unexpected(msg.error());
    auto key = lift(from_hex(args.key));
    if (!key)
        return std::unexpected(key.error());
    auto signature = lift(build_signature(*msg, *key));
    if (!signature)
        return std::unexpected(signature.error());
    // r and s are joined with nothing between them, since tool_extract_public finds s by its
    // position.
    return print_line(to_hex(signature->r) + to_hex(signature->s));
}

Status tool_extract_public(const ExtractPublicArgs& args) {
    auto msg = lift(from_hex(args.msg));
    if (!msg)
        return std::unexpected(msg.error());
    // r is the first 64 characters and s starts at position 64; a shorter s fails from_hex.
    const std::string& signature = args.signature;
    auto r = lift(from_hex(signature));
    if (!r)
        return std::unexpected(r.error());
    // substr(64) would throw on a text shorter than 64 characters, so without a tail an empty s is
    // passed on. A text of 128 characters leaves 64 for s.
    auto s = lift(from_hex(signature.size() > 64 ? signature.substr(64) : std::string()));
    if (!s)
        return std::unexpected(s.error());
    auto key = lift(extract_public(*msg, Signature{*r, *s}));
    if (!key)
        return std::unexpected(key.error());
    return print_line(to_hex(*key));
}

}  // namespace tamzo
