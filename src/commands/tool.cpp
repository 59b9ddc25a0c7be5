#include "src/commands/tool.hpp"

#include <vector>

#include "core/hash.hpp"
#include "core/schema.hpp"
#include "core/seed.hpp"
#include "core/u256.hpp"
#include "src/base/output.hpp"

namespace tamzo {

namespace {

// Words of a phrase cut at every single space: leading, trailing or doubled spaces leave empty
// words, which then fail the word count or the list lookup.
std::vector<std::string> split_at_spaces(const std::string& text) {
    std::vector<std::string> words(1);
    for (char ch : text) {
        if (ch == ' ') {
            words.emplace_back();
        } else {
            words.back() += ch;
        }
    }
    return words;
}

}  // namespace

Status tool_gen_key() {
    print_line(to_hex(random_private_key()));
    return {};
}

Status tool_gen_pair() {
    const U256 key = random_private_key();
    print_line(to_hex(get_public(key)) + " " + to_hex(key));
    return {};
}

Status tool_get_public(const std::string& key_text) {
    auto key = lift(from_hex(key_text));
    if (!key)
        return std::unexpected(key.error());
    print_line(to_hex(get_public(*key)));
    return {};
}

Status tool_gen_seed() {
    print_line(generate_phrase());
    return {};
}

Status tool_gen_wallets(const std::string& seed_text, uint64_t count, uint64_t offset) {
    const std::vector<std::string> words = split_at_spaces(seed_text);
    if (words.size() != 12) {
        return std::unexpected(
            Failure::custom(FailureKind::InvalidData,
                            "the seed phrase must be 12 words separated by single spaces"));
    }
    auto seed = lift(seed_value_from_phrase(words));
    if (!seed)
        return std::unexpected(seed.error());
    // Printed as they come, so that a large count needs no memory and shows progress.
    WalletSequence sequence(*seed);
    if (offset > 0)
        sequence.skip(offset);
    for (uint64_t i = 0; i < count; ++i) {
        const U256 key = sequence.next();
        print_line(to_hex(get_public(key)) + " " + to_hex(key));
    }
    return {};
}

Status tool_hash(const std::vector<std::string>& msgs) {
    Hasher hasher;
    for (const std::string& text : msgs) {
        auto value = lift(from_hex(text));
        if (!value)
            return std::unexpected(value.error());
        hasher.update(*value);
    }
    print_line(to_hex(hasher.finish()));
    return {};
}

Status tool_build_signature(const std::string& msg_text, const std::string& key_text) {
    auto msg = lift(from_hex(msg_text));
    if (!msg)
        return std::unexpected(msg.error());
    auto key = lift(from_hex(key_text));
    if (!key)
        return std::unexpected(key.error());
    auto signature = lift(build_signature(*msg, *key));
    if (!signature)
        return std::unexpected(signature.error());
    print_line(to_hex(signature->r) + to_hex(signature->s));
    return {};
}

Status tool_extract_public(const std::string& msg_text, const std::string& signature_text) {
    auto msg = lift(from_hex(msg_text));
    if (!msg)
        return std::unexpected(msg.error());
    // r is the first 64 characters and s starts at position 64; a shorter s fails from_hex.
    auto r = lift(from_hex(signature_text));
    if (!r)
        return std::unexpected(r.error());
    auto s = lift(from_hex(signature_text.size() > 64 ? signature_text.substr(64) : std::string()));
    if (!s)
        return std::unexpected(s.error());
    auto key = lift(extract_public(*msg, Signature{*r, *s}));
    if (!key)
        return std::unexpected(key.error());
    print_line(to_hex(*key));
    return {};
}

}  // namespace tamzo
