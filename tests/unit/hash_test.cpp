#include "core/hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cpu_features.hpp"
#include "core/keccak_permute.hpp"
#include "core/random.hpp"
#include "core/sha3.hpp"
#include "vectors.hpp"
#if defined(TAMZO_OPENSSL_REFEREE)
#include "openssl_referee.hpp"
#endif

namespace tamzo {
namespace {

using test::hex;

TEST(Hash, Vectors) {
    for (const auto& record : test::load_vectors("hash.json")) {
        const auto& in = record["input"];
        SCOPED_TRACE(record["case"].get<std::string>());
        if (in["op"] == "hash_values") {
            std::vector<U256> values;
            for (const auto& v : in["values"])
                values.push_back(hex(v));
            EXPECT_EQ(to_hex(hash_values(values)), record["expected"]["hash"]);
        } else {
            // Any op other than hash_values lands here, so a new kind of record needs its own
            // branch.
            EXPECT_EQ(to_hex(transaction_message(hex(in["coin"]), hex(in["addr"]),
                                                 in["counter"].get<uint64_t>())),
                      record["expected"]["message"]);
        }
    }
}

TEST(Hash, KnownValues) {
    EXPECT_EQ(to_hex(hash_values({})),
              "4A43F8804B0AD882FA493BE44DFF80F562D661A05647C15166D71EBFF8C6FFA7");
    const U256 one_two[] = {from_u64(1), from_u64(2)};
    const U256 two_one[] = {from_u64(2), from_u64(1)};
    EXPECT_EQ(to_hex(hash_values(one_two)),
              "86F56BD3BBF71B447467D6BF7EEEAAB6F8D9354AF5375ABEDE756C8768D06D6C");
    EXPECT_NE(hash_values(one_two), hash_values(two_one));
    // A single zero counts as a value: its digest differs from that of the empty list above.
    const U256 zero[] = {U256{}};
    EXPECT_EQ(to_hex(hash_values(zero)),
              "4E9E3BED9971DB8147A0B2A59BB4B4186FD8F9CA9BC70840D94DB40C9791629E");
}

TEST(Hash, IncrementalEqualsOneShotAndHasherIsReusable) {
    std::vector<U256> values;
    for (int i = 0; i < 7; ++i)
        values.push_back(random_u256());
    Hasher hasher;
    for (const U256& v : values)
        hasher.update(v);
    EXPECT_EQ(hasher.finish(), hash_values(values));
    // finish() starts a fresh sequence.
    hasher.update(values[0]);
    EXPECT_EQ(hasher.finish(), hash_values(std::span(values).first(1)));
    EXPECT_EQ(transaction_message(values[0], values[1], 42),
              hash_values(std::vector<U256>{values[0], values[1], from_u64(42)}));
}

using keccak::PermuteForm;

std::array<uint64_t, 25> random_state() {
    std::array<uint64_t, 25> state;
    for (uint64_t& lane : state)
        lane = random_u64();
    return state;
}

// The forms this CPU can run; the others would die of an illegal instruction.
std::vector<const PermuteForm*> runnable_forms() {
    std::vector<const PermuteForm*> forms;
    for (const PermuteForm* form : keccak::built_permute_forms()) {
        if (covers(detect_cpu_features(), form->needs))
            forms.push_back(form);
    }
    return forms;
}

std::array<uint64_t, 25> permuted(const PermuteForm& form, std::array<uint64_t, 25> state) {
    uint64_t lanes[25];
    std::memcpy(lanes, state.data(), sizeof lanes);
    form.permute(lanes);
    std::memcpy(state.data(), lanes, sizeof lanes);
    return state;
}

// The Keccak team's published intermediate values of Keccak-f[1600] on the zero state begin
// F1258F7940E1DDE7 84D5CCF933C0478A; every form runnable here gives the portable form's whole
// state, there and on random states.
TEST(KeccakPermute, EveryRunnableFormAgreesWithThePortableForm) {
    const PermuteForm& portable = keccak::portable_permute_form();
    const auto zero = permuted(portable, {});
    EXPECT_EQ(zero[0], 0xF1258F7940E1DDE7u);
    EXPECT_EQ(zero[1], 0x84D5CCF933C0478Au);
    for (const PermuteForm* form : runnable_forms()) {
        SCOPED_TRACE(form->name);
        EXPECT_EQ(permuted(*form, {}), zero);
        for (int round = 0; round < 200; ++round) {
            const auto state = random_state();
            ASSERT_EQ(permuted(*form, state), permuted(portable, state));
        }
    }
}

// For every CPU the program may meet: a form that CPU runs, the vector one wherever it runs.
TEST(KeccakPermute, DispatchPicksTheVectorFormWhereverItRuns) {
    for (int bits = 0; bits < 8; ++bits) {
        const CpuFeatures features{
            .avx2 = (bits & 1) != 0, .avx512f = (bits & 2) != 0, .avx512vl = (bits & 4) != 0};
        SCOPED_TRACE(bits);
        const PermuteForm& picked = keccak::permute_form_for(features);
        EXPECT_TRUE(covers(features, picked.needs)) << picked.name;
        for (const PermuteForm* form : keccak::built_permute_forms()) {
            if (form != &keccak::portable_permute_form() && covers(features, form->needs)) {
                EXPECT_EQ(&picked, form) << picked.name;
            }
        }
    }
    EXPECT_EQ(&keccak::best_permute_form(), &keccak::permute_form_for(detect_cpu_features()));
#if defined(__x86_64__)
    EXPECT_EQ(keccak::permute_form_for(CpuFeatures{.avx512f = true, .avx512vl = true}).name,
              "avx512vl");
#endif
}

std::string hex_of(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// FIPS 202's examples (NIST's SHA3-256 example values for the empty message and "abc").
TEST(Sha3, KnownDigests) {
    EXPECT_EQ(hex_of(sha3_256({})),
              "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    const std::string_view abc = "abc";
    EXPECT_EQ(hex_of(sha3_256({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()})),
              "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
}

// The referee's tests; a build without OpenSSL (Windows) has the examples and the vectors.
#if defined(TAMZO_OPENSSL_REFEREE)
std::vector<uint8_t> random_message(size_t size) {
    std::vector<uint8_t> bytes(size);
    random_bytes(bytes);
    return bytes;
}

// Every length up to three blocks and beyond, so that the padding lands in every byte of a block
// (both marks in one byte at 135) and messages end just before, at and after each block's end;
// fed whole and in random pieces.
TEST(Sha3, MatchesOpenSslAtEveryLengthAndSplit) {
    for (size_t size = 0; size <= 3 * Sha3_256::kRateBytes + 2; ++size) {
        SCOPED_TRACE(size);
        const auto message = random_message(size);
        const auto expected = test::openssl_sha3_256(message);
        ASSERT_EQ(sha3_256(message), expected);
        Sha3_256 sponge;
        std::span<const uint8_t> rest = message;
        while (!rest.empty()) {
            const size_t piece = 1 + random_u64() % std::min<size_t>(rest.size(), 150);
            sponge.update(rest.first(piece));
            rest = rest.subspan(piece);
        }
        ASSERT_EQ(sponge.finish(), expected);
        // finish() starts a fresh message.
        sponge.update(message);
        ASSERT_EQ(sponge.finish(), expected);
    }
    const auto long_message = random_message(100'000);
    EXPECT_EQ(sha3_256(long_message), test::openssl_sha3_256(long_message));
}

// Words after any number of bytes, on a lane boundary or inside a lane, and bytes after them: the
// digest of the words' little-endian bytes, whole and as words. 35 words (280 bytes) cross the
// rate at least twice from every offset.
TEST(Sha3, WordsAbsorbAsTheirLittleEndianBytesAtEveryOffset) {
    for (size_t lead = 0; lead <= Sha3_256::kRateBytes + 8; ++lead) {
        SCOPED_TRACE(lead);
        const auto head = random_message(lead);
        std::vector<uint64_t> words(35);
        for (uint64_t& word : words)
            word = random_u64();
        const auto tail = random_message(random_u64() % 20);
        std::vector<uint8_t> bytes = head;
        for (const uint64_t word : words) {
            for (size_t i = 0; i < 8; ++i)
                bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const auto expected = test::openssl_sha3_256(bytes);

        Sha3_256 sponge;
        sponge.update(head);
        sponge.update_words(words);
        sponge.update(tail);
        ASSERT_EQ(sponge.finish(), expected);

        sponge.update(head);
        sponge.update_words(words);
        sponge.update(tail);
        const auto digest_words = sponge.finish_words();
        std::array<uint8_t, Sha3_256::kDigestBytes> digest{};
        for (size_t i = 0; i < digest.size(); ++i)
            digest[i] = static_cast<uint8_t>(digest_words[i / 8] >> (8 * (i % 8)));
        ASSERT_EQ(digest, expected);
    }
}

// Sequences of 0 to 40 values (up to 1280 bytes, across the 136-byte rate nine times), hashed
// value by value by a reused hasher and at once, against OpenSSL on the concatenated byte forms.
TEST(Hash, RandomSequencesMatchOpenSsl) {
    Hasher reused;
    for (int round = 0; round < 200; ++round) {
        const size_t count = random_u64() % 41;
        SCOPED_TRACE(count);
        std::vector<U256> values(count);
        std::vector<uint8_t> bytes;
        for (U256& v : values) {
            v = random_u256();
            const Bytes32 b = to_bytes_le(v);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        const U256 expected = from_bytes_le(test::openssl_sha3_256(bytes));
        for (const U256& v : values)
            reused.update(v);
        ASSERT_EQ(reused.finish(), expected);
        ASSERT_EQ(hash_values(values), expected);
    }
}
#endif

TEST(Random, DrawsDiffer) {
    // Two equal draws of this size are too unlikely to happen by chance, so equality means a stuck
    // source.
    EXPECT_NE(random_u256(), random_u256());
    EXPECT_NE(random_bytes16(), random_bytes16());
}

}  // namespace
}  // namespace tamzo
