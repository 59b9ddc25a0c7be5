#include "core/seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/edwards.hpp"
#include "core/modarith.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "core/system_primitives.hpp"
#include "core/wordlist_english.hpp"
#include "tests/support/modarith.hpp"
#include "tests/support/wallets.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

const U256 kL = hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");

// Reads two characters for each byte, first byte first: text starting with "7F80" gives 0x7F, then
// 0x80. Characters past the last byte are ignored.
Entropy entropy_from_hex(const std::string& text) {
    Entropy entropy{};
    for (size_t i = 0; i < entropy.size(); ++i) {
        entropy[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return entropy;
}

// Derives a private key from a point independently of derive_wallets. An encoding can be larger
// than L, as G's 0x6666…58 is, so it is reduced to a scalar.
U256 key_of(const Point& p) {
    return rem(encode_point(p).value(), kL);
}

TEST(Wordlist, IsTheBip39EnglishList) {
    // SHA-256 of english.txt: every word followed by a line break.
    std::string text;
    for (std::string_view word : kEnglishWords)
        (text += word) += '\n';
    // The system's SHA-256, which its own tests hold to the standard's examples.
    const auto digest =
        sha256(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(digest.has_value());
    std::string hex_digest;
    for (const uint8_t byte : *digest) {
        static const char* digits = "0123456789abcdef";
        hex_digest += digits[byte >> 4];
        hex_digest += digits[byte & 15];
    }
    EXPECT_EQ(hex_digest, "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
    // The lookup is a binary search.
    EXPECT_TRUE(std::is_sorted(kEnglishWords.begin(), kEnglishWords.end()));
}

TEST(Seed, PhraseVectors) {
    for (const auto& record : test::load_vectors("phrases.json")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        if (in["op"] == "phrase_from_entropy") {
            const Entropy entropy = entropy_from_hex(in["entropy"]);
            EXPECT_EQ(phrase_from_entropy(entropy).view(), expected["phrase"]);
            const U256 seed = hex(expected["seed_value"]);
            EXPECT_EQ(phrase_from_seed_value(seed).view(), expected["phrase"]);
            EXPECT_EQ(seed_value_from_phrase(
                          phrase_words_at_spaces(expected["phrase"].get<std::string>()).words())
                          .value(),
                      seed);
        } else if (in["op"] == "seed_value_from_phrase") {
            auto seed = seed_value_from_phrase(
                phrase_words_at_spaces(in["phrase"].get<std::string>()).words());
            ASSERT_EQ(seed.has_value(), expected["ok"].get<bool>());
            if (seed) {
                EXPECT_EQ(to_hex(*seed), expected["seed_value"]);
            }
            if (!seed) {
                EXPECT_EQ(seed.error().kind, FailureKind::InvalidPhrase);
            }
        } else {
            EXPECT_EQ(phrase_from_seed_value(hex(in["seed_value"])).view(), expected["phrase"]);
        }
    }
}

TEST(Seed, GeneratedPhrasesRoundTrip) {
    for (int i = 0; i < 50; ++i) {
        const std::string phrase(generate_phrase().view());
        const auto typed = phrase_words_at_spaces(phrase);
        ASSERT_EQ(typed.size(), 12u);
        const U256 seed = seed_value_from_phrase(typed.words()).value();
        // Twelve words of 11 bits make 132 bits: 128 for the seed value and 4 for the checksum.
        EXPECT_EQ(bit_length(seed) <= 128, true);
        EXPECT_EQ(phrase_from_seed_value(seed).view(), phrase);
        // Changing one word almost always breaks the checksum; never to the same value.
        std::vector<std::string_view> changed(typed.words().begin(), typed.words().end());
        // A word that is already "zoo" becomes "abandon", so the chosen word changes in every
        // round.
        changed[i % 12] = changed[i % 12] == "zoo" ? "abandon" : "zoo";
        auto other = seed_value_from_phrase(changed);
        // With 4 checksum bits about one changed phrase in 16 still passes, so success is accepted
        // as long as the value differs.
        if (other) {
            EXPECT_NE(*other, seed);
        }
    }
}

TEST(Seed, WalletVectors) {
    for (const auto& record : test::load_vectors("wallets.json", "derive_wallets")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const auto& in = record["input"];
        const auto& expected = record["expected"];
        const U256 seed =
            seed_value_from_phrase(phrase_words_at_spaces(in["phrase"].get<std::string>()).words())
                .value();
        EXPECT_EQ(to_hex(seed), expected["seed_value"]);
        auto wallets = derive_wallets(seed, in["offset"], in["count"]);
        ASSERT_EQ(wallets.size(), expected["wallets"].size());
        for (size_t i = 0; i < wallets.size(); ++i) {
            // Element 0 of a recorded wallet is the address, element 1 the private key.
            EXPECT_EQ(to_hex(wallets[i].address), expected["wallets"][i][0]);
            EXPECT_EQ(to_hex(wallets[i].private_key), expected["wallets"][i][1]);
        }
    }
}

TEST(Seed, WorkedSeedValues) {
    // 0: every point is the neutral element, so every key is 1 and every address G.
    for (const auto& wallet : derive_wallets(U256{}, 0, 3)) {
        EXPECT_EQ(wallet.private_key, from_u64(1));
        EXPECT_EQ(to_hex(wallet.address),
                  "6666666666666666666666666666666666666666666666666666666666666658");
    }
    // 1: P stays G.
    const U256 key_g = key_of(base_point());
    // The offset of 5 makes no difference here, since multiplying by 1 leaves the point at G.
    for (const auto& wallet : derive_wallets(from_u64(1), 5, 3)) {
        EXPECT_EQ(wallet.private_key, key_g);
        EXPECT_EQ(wallet.address, get_public(key_g));
    }
    // 2: the keys of 2·G, 4·G, 8·G.
    auto wallets = derive_wallets(from_u64(2), 0, 3);
    // The shift gives 2^(i+1), so 2, 4 and 8 for i = 0, 1 and 2.
    for (uint64_t i = 0; i < 3; ++i) {
        const U256 key = key_of(scalar_mul(from_u64(uint64_t{2} << i), base_point()));
        EXPECT_EQ(wallets[i].private_key, key);
        EXPECT_EQ(wallets[i].address, get_public(key));
    }
}

TEST(Seed, SequenceNextSkipAndOffsets) {
    const U256 seed =
        seed_value_from_phrase(phrase_words_at_spaces(generate_phrase().view()).words()).value();
    const auto first = derive_wallets(seed, 0, 6);
    // Offset 3 and count 2 must give wallets 3 and 4 of the longer run.
    const auto tail = derive_wallets(seed, 3, 2);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].private_key, first[3].private_key);
    EXPECT_EQ(tail[1].address, first[4].address);
    EXPECT_TRUE(derive_wallets(seed, 7, 0).empty());

    // The sequence keeps its place in the chain: key 0 is taken, keys 1 and 2 are skipped, key 3
    // is taken, and after the move the new object goes on with key 4.
    WalletSequence sequence(seed);
    EXPECT_EQ(sequence.next(), first[0].private_key);
    sequence.skip(2);
    EXPECT_EQ(sequence.next(), first[3].private_key);
    WalletSequence moved = std::move(sequence);
    EXPECT_EQ(moved.next(), first[4].private_key);

    // Only the low 128 bits of the seed value count.
    U256 high = seed;
    // Limbs 2 and 3 are the upper 128 bits of the value, so the first key must stay the same.
    high.limbs[2] = random_u64();
    high.limbs[3] = random_u64();
    EXPECT_EQ(WalletSequence(high).next(), first[0].private_key);
    // Wallet i is encode(s^(i+1)·G) mod L.
    const U256 s_squared = mul_mod(seed, seed, kL);
    // For i = 1 the exponent is 2. Reducing s² modulo L leaves the point unchanged, since L·G is
    // the neutral element.
    EXPECT_EQ(first[1].private_key, key_of(scalar_mul(s_squared, base_point())));
}

// skip(n) takes one exponentiation where the sequence takes n steps: it must land on the very
// wallet the steps reach, for any seed and any offset.
TEST(Seed, SkipLandsWhereTheStepsLand) {
    std::vector<U256> seeds = {U256{}, from_u64(1), from_u64(2)};
    for (int i = 0; i < 3; ++i) {
        seeds.push_back(
            seed_value_from_phrase(phrase_words_at_spaces(generate_phrase().view()).words())
                .value());
    }
    const std::vector<uint64_t> offsets = {0, 1, 2, 3, 4, 7, 8, 31, 64, 65, 200};
    for (const U256& seed : seeds) {
        SCOPED_TRACE(to_hex(seed));
        WalletSequence steps(seed);
        uint64_t at = 0;
        for (uint64_t offset : offsets) {
            while (at < offset) {
                (void)steps.next();
                ++at;
            }
            WalletSequence skipped(seed);
            skipped.skip(offset);
            const U256 key = steps.next();
            ++at;
            EXPECT_EQ(skipped.next(), key) << "offset " << offset;
            // A second skip continues from where the first left off.
            WalletSequence twice(seed);
            twice.skip(offset / 2);
            twice.skip(offset - offset / 2);
            EXPECT_EQ(twice.next(), key) << "offset " << offset << " in two skips";
        }
    }
}

// Offsets no stepping could reach, against s^(n+1)·G computed by the generic arithmetic: the
// last index there is, 2^64 - 1, and its neighbours.
TEST(Seed, SkipReachesTheLastIndex) {
    const U256 seed =
        seed_value_from_phrase(phrase_words_at_spaces(generate_phrase().view()).words()).value();
    const uint64_t last = UINT64_MAX;
    for (uint64_t offset : {uint64_t{1} << 40, last - 1, last}) {
        SCOPED_TRACE(offset);
        WalletSequence sequence(seed);
        sequence.skip(offset);
        U256 exponent = from_u64(offset);
        exponent.limbs[0] += 1;  // offset + 1, carried by hand past 2^64
        if (exponent.limbs[0] == 0)
            exponent.limbs[1] = 1;
        const U256 expected = key_of(scalar_mul(pow_mod(seed, exponent, kL), base_point()));
        EXPECT_EQ(sequence.next(), expected);
    }
    // Seeds 0 and 1 keep their fixed points at any distance.
    WalletSequence zero(U256{});
    zero.skip(last);
    EXPECT_EQ(zero.next(), from_u64(1));
    WalletSequence one(from_u64(1));
    one.skip(last);
    EXPECT_EQ(one.next(), key_of(base_point()));
}

// The two ways a phrase arrives: typed at the prompt (lenient: case and white space), and on the
// command line (strict: single spaces only).
TEST(Seed, PhraseWordSplitting) {
    using Words = std::vector<std::string>;
    // The strict splitter cuts at each single space, so two spaces in a row give an empty word,
    // and an empty text gives one empty word. The lenient one yields no empty words. It lowers
    // ASCII letters and the Kelvin sign, but É keeps its case.
    const struct {
        std::string text;
        Words typed;
        Words at_spaces;
    } cases[] = {
        {"abandon  Ability\tABLE\n",
         {"abandon", "ability", "able"},
         {"abandon", "", "Ability\tABLE\n"}},
        {" about ", {"about"}, {"", "about", ""}},
        // U+00A0 and U+3000 separate typed words; the Kelvin sign lower-cases to 'k'.
        {"\u212Aey\u00A0\u00C9t\u00E9\u3000x",
         {"key", "\u00C9t\u00E9", "x"},
         {"\u212Aey\u00A0\u00C9t\u00E9\u3000x"}},
        {"", {}, {""}},
    };
    auto texts = [](const PhraseWords& words) {
        return Words(words.words().begin(), words.words().end());
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(typed_phrase_words(c.text)), c.typed) << c.text;
        EXPECT_EQ(texts(phrase_words_at_spaces(c.text)), c.at_spaces) << c.text;
    }
}

}  // namespace
}  // namespace tamzo
