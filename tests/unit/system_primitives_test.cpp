// What the system provides to the core, whichever backend the build links (OpenSSL's, CNG's):
// AES-128 and SHA-256 against their standards' examples, AES's runs of many blocks against one
// block at a time, both against OpenSSL called directly where the build has it as a referee;
// and the operating system's random bytes.
#include "core/system_primitives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "vectors.hpp"
#if defined(TAMZO_OPENSSL_REFEREE)
#include "openssl_referee.hpp"
#endif

namespace tamzo {
namespace {

constexpr size_t kBlock = Aes128Ecb::kBlock;

// Runs a fresh key of `key` over `in`; the buffer has a block more, which must stay untouched.
std::vector<uint8_t> aes(std::span<const uint8_t, kBlock> key, AesDirection direction,
                         std::span<const uint8_t> in) {
    auto cipher = Aes128Ecb::make(key, direction);
    EXPECT_TRUE(cipher.has_value()) << "the system could not set up the key";
    if (!cipher)
        return {};
    std::vector<uint8_t> out(in.size() + kBlock, 0xA5);
    EXPECT_TRUE(cipher->run(in.data(), out.data(), in.size() / kBlock));
    EXPECT_TRUE(std::all_of(out.end() - kBlock, out.end(), [](uint8_t b) { return b == 0xA5; }))
        << "wrote past the last block";
    out.resize(in.size());
    return out;
}

// ECB as its definition says, every block on its own: one call per block.
std::vector<uint8_t> block_by_block(std::span<const uint8_t, kBlock> key, AesDirection direction,
                                    std::span<const uint8_t> in) {
    auto cipher = Aes128Ecb::make(key, direction);
    EXPECT_TRUE(cipher.has_value()) << "the system could not set up the key";
    if (!cipher)
        return {};
    std::vector<uint8_t> out(in.size());
    for (size_t at = 0; at < in.size(); at += kBlock)
        EXPECT_TRUE(cipher->run(in.data() + at, out.data() + at, 1));
    return out;
}

std::vector<uint8_t> random_vector(size_t size) {
    std::vector<uint8_t> bytes(size);
    random_bytes(bytes);
    return bytes;
}

struct AesExample {
    const char* name;
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

// FIPS-197's worked example (Appendix B) and its AES-128 example vector (Appendix C.1).
constexpr AesExample kFips197[] = {
    {"appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

TEST(Aes128Ecb, Fips197Examples) {
    for (const AesExample& example : kFips197) {
        SCOPED_TRACE(example.name);
        const auto key = test::array_of_hex<kBlock>(example.key);
        const auto plaintext = test::bytes_of_hex(example.plaintext);
        const auto ciphertext = test::bytes_of_hex(example.ciphertext);
        EXPECT_EQ(aes(key, AesDirection::Encrypt, plaintext), ciphertext);
        EXPECT_EQ(aes(key, AesDirection::Decrypt, ciphertext), plaintext);
    }
}

// Random keys and texts of many block counts, both ways, in one call against one call per block
// and, where the build has it, against OpenSSL (Windows has none for mingw): into another buffer
// and in place, as the account file decrypts its chunks; and decryption undoes encryption.
TEST(Aes128Ecb, ManyBlocksAtOnceMatchTheReferees) {
    const size_t counts[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 255, 256, 4096, 4097};
    for (const size_t blocks : counts) {
        for (const bool encrypt : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << blocks << " blocks, " << (encrypt ? "en" : "de") << "crypting");
            const auto direction = encrypt ? AesDirection::Encrypt : AesDirection::Decrypt;
            const auto inverse = encrypt ? AesDirection::Decrypt : AesDirection::Encrypt;
            std::array<uint8_t, kBlock> key;
            random_bytes(key);
            const auto in = random_vector(blocks * kBlock);
            const auto expected = block_by_block(key, direction, in);
#if defined(TAMZO_OPENSSL_REFEREE)
            EXPECT_EQ(test::openssl_aes128_ecb(key, in, encrypt), expected);
#endif
            EXPECT_EQ(aes(key, direction, in), expected);
            auto cipher = Aes128Ecb::make(key, direction);
            ASSERT_TRUE(cipher.has_value());
            auto in_place = in;
            EXPECT_TRUE(cipher->run(in_place.data(), in_place.data(), blocks));
            EXPECT_EQ(in_place, expected);
            EXPECT_EQ(aes(key, inverse, expected), in);
        }
    }
}

// One key serves a whole file in pieces of any size, keeps no state from one piece to the next,
// and goes on serving after it moved; decryption undoes encryption.
TEST(Aes128Ecb, OneKeyServesManyRuns) {
    std::array<uint8_t, kBlock> key;
    random_bytes(key);
    const auto text = random_vector(300 * kBlock);
    auto encrypt = Aes128Ecb::make(key, AesDirection::Encrypt);
    ASSERT_TRUE(encrypt.has_value());
    std::vector<uint8_t> pieces(text.size());
    const size_t cuts[] = {0, 1, 1, 5, 64, 100, 129};  // block counts, 300 in all
    size_t at = 0;
    for (size_t i = 0; i < std::size(cuts); ++i) {
        if (i == 3) {
            Aes128Ecb moved = std::move(*encrypt);
            *encrypt = std::move(moved);
        }
        ASSERT_TRUE(encrypt->run(text.data() + at, pieces.data() + at, cuts[i]));
        at += cuts[i] * kBlock;
    }
    ASSERT_EQ(at, text.size());
    EXPECT_EQ(pieces, aes(key, AesDirection::Encrypt, text));

    auto decrypt = Aes128Ecb::make(key, AesDirection::Decrypt);
    ASSERT_TRUE(decrypt.has_value());
    ASSERT_TRUE(decrypt->run(pieces.data(), pieces.data(), pieces.size() / kBlock));
    EXPECT_EQ(pieces, text);
}

// FIPS 180's examples: the empty string, "abc", the two-block 448-bit message, and a million
// times "a".
TEST(Sha256, Fips180Examples) {
    const std::pair<std::string_view, const char*> examples[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [message, digest] : examples) {
        SCOPED_TRACE(message);
        const auto computed =
            sha256(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
        ASSERT_TRUE(computed.has_value());
        const auto expected = test::bytes_of_hex(digest);
        EXPECT_TRUE(std::equal(computed->begin(), computed->end(), expected.begin()));
    }
    const std::vector<uint8_t> million(1'000'000, 'a');
    const auto computed = sha256(million);
    ASSERT_TRUE(computed.has_value());
    EXPECT_EQ(*computed, test::array_of_hex<32>(
                             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

// The referee's test, where the build has OpenSSL (Windows has none for mingw).
#if defined(TAMZO_OPENSSL_REFEREE)
// Every length up to a few blocks, where the padding moves to the next block, and longer ones.
TEST(Sha256, MatchesOpenSslAtRandomLengths) {
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 200; ++size)
        sizes.push_back(size);
    for (int i = 0; i < 20; ++i)
        sizes.push_back(random_u64() % 100000);
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        const auto message = random_vector(size);
        const auto computed = sha256(message);
        ASSERT_TRUE(computed.has_value());
        EXPECT_EQ(*computed, test::openssl_sha256(message));
    }
}
#endif

// The operating system's bytes fill every byte asked for, are never all zero, and never repeat.
TEST(OsRandomBytes, DrawsAreDistinctAndFilled) {
    std::set<std::vector<uint8_t>> seen;
    for (const size_t size : {size_t{16}, size_t{32}, size_t{33}, size_t{256}, size_t{257},
                              size_t{4096}, size_t{100000}}) {
        for (int draw = 0; draw < 3; ++draw) {
            SCOPED_TRACE(testing::Message() << size << " bytes, draw " << draw);
            // A canary byte value that a missed write would leave behind in a run.
            std::vector<uint8_t> bytes(size, 0xA5);
            ASSERT_TRUE(os_random_bytes(bytes));
            EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; }));
            if (size >= 256) {
                EXPECT_EQ(std::search_n(bytes.begin(), bytes.end(), 16, uint8_t{0xA5}), bytes.end())
                    << "unwritten bytes";
            }
            EXPECT_TRUE(seen.insert(bytes).second) << "a draw came twice";
        }
    }
}

// The first draws of a process come from many threads at once, as the search threads' generators
// seed themselves: a backend that sets its source up on first use must do so once for them all.
TEST(OsRandomBytes, ThreadsDrawingAtOnceAllGetBytes) {
    constexpr size_t kThreads = 8;
    std::vector<std::array<uint8_t, 32>> draws(kThreads);
    std::vector<int> filled(kThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { filled[i] = os_random_bytes(draws[i]) ? 1 : 0; });
    }
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 1), static_cast<std::ptrdiff_t>(kThreads));
    const std::set<std::array<uint8_t, 32>> distinct(draws.begin(), draws.end());
    EXPECT_EQ(distinct.size(), kThreads) << "a draw came twice";
}

}  // namespace
}  // namespace tamzo
