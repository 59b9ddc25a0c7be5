#include "core/chacha20.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.hpp"
#include "vectors.hpp"
#if defined(TAMZO_OPENSSL_REFEREE)
#include "openssl_referee.hpp"
#endif

namespace tamzo::chacha20 {

// Names the kernel in test output instead of its address.
void PrintTo(const Kernel* kernel, std::ostream* out) {
    *out << kernel->name;
}

namespace {

// RFC 8439, "ChaCha20 and Poly1305 for IETF Protocols": the block function test (section
// 2.3.2), the encryption test (2.4.2) and keystream tests 1 to 4 of appendix A.1, as written
// there, each also checked against OpenSSL below. The RFC's 32-bit counter and 96-bit nonce
// are our 64-bit counter (its upper half the nonce's first word) and 64-bit nonce.
struct RfcCase {
    const char* name;
    const char* key;
    uint32_t counter;
    const char* nonce;  // 12 bytes
    const char* plaintext;
    const char* ciphertext;  // the keystream itself where the plaintext is empty
};

const RfcCase kRfcCases[] = {
    {"2.3.2 block function", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1,
     "000000090000004a00000000", "",
     "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
     "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
    {"2.4.2 encryption", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1,
     "000000000000004a00000000",
     "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
     "future, sunscreen would be it.",
     "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
     "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
     "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
     "5af90bbf74a35be6b40b8eedf2785e42874d"},
    {"A.1 test 1", "0000000000000000000000000000000000000000000000000000000000000000", 0,
     "000000000000000000000000", "",
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
     "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    {"A.1 test 2", "0000000000000000000000000000000000000000000000000000000000000000", 1,
     "000000000000000000000000", "",
     "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
     "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
    {"A.1 test 3", "0000000000000000000000000000000000000000000000000000000000000001", 1,
     "000000000000000000000000", "",
     "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
     "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
    {"A.1 test 4", "00ff000000000000000000000000000000000000000000000000000000000000", 2,
     "000000000000000000000000", "",
     "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
     "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096"},
};

struct Layout {
    uint64_t counter;
    uint64_t nonce;
};

Layout our_layout(const RfcCase& c) {
    const auto nonce = test::bytes_of_hex(c.nonce);
    uint64_t words[3] = {};
    for (size_t i = 0; i < nonce.size(); ++i)
        words[i / 4] |= uint64_t{nonce[i]} << (8 * (i % 4));
    return {c.counter | words[0] << 32, words[1] | words[2] << 32};
}

std::vector<uint8_t> expected_keystream(const RfcCase& c) {
    std::vector<uint8_t> stream = test::bytes_of_hex(c.ciphertext);
    const std::string_view plaintext = c.plaintext;
    for (size_t i = 0; i < plaintext.size(); ++i)
        stream[i] ^= static_cast<uint8_t>(plaintext[i]);
    return stream;
}

std::vector<uint8_t> run(const Kernel& kernel, std::span<const uint8_t, 32> key, uint64_t nonce,
                         uint64_t counter, size_t size) {
    std::vector<uint8_t> out(size, 0xA5);
    kernel.keystream(input_from_key(key, nonce), counter, out);
    return out;
}

// `size` bytes of keystream from the referee: OpenSSL's ChaCha20. A build without it (Windows)
// takes the portable kernel, which the RFC's vectors check in the same run: the wide kernels,
// each compiled on its own for its instructions, are still checked against other code.
std::vector<uint8_t> referee_keystream(std::span<const uint8_t, 32> key, uint64_t nonce,
                                       uint64_t counter, size_t size) {
#if defined(TAMZO_OPENSSL_REFEREE)
    return test::openssl_chacha20(key, nonce, counter, size);
#else
    return run(portable_kernel(), key, nonce, counter, size);
#endif
}

#if defined(TAMZO_OPENSSL_REFEREE)
// Only the vectors that OpenSSL agrees with stand here as the RFC's.
TEST(ChaCha20Vectors, AgreeWithOpenSsl) {
    for (const RfcCase& c : kRfcCases) {
        SCOPED_TRACE(c.name);
        const Layout layout = our_layout(c);
        const auto expected = expected_keystream(c);
        EXPECT_EQ(test::openssl_chacha20(test::array_of_hex<32>(c.key), layout.nonce,
                                         layout.counter, expected.size()),
                  expected);
    }
}
#endif

// Every kernel of the build, each where this CPU can run it, not only the one the dispatch picks.
class ChaCha20KernelTest : public testing::TestWithParam<const Kernel*> {
  protected:
    void SetUp() override {
        if (!covers(detect_cpu_features(), kernel().needs))
            GTEST_SKIP() << "this CPU lacks the instructions";
    }
    const Kernel& kernel() const { return *GetParam(); }
};

TEST_P(ChaCha20KernelTest, Rfc8439Vectors) {
    for (const RfcCase& c : kRfcCases) {
        SCOPED_TRACE(c.name);
        const Layout layout = our_layout(c);
        const auto expected = expected_keystream(c);
        EXPECT_EQ(run(kernel(), test::array_of_hex<32>(c.key), layout.nonce, layout.counter,
                      expected.size()),
                  expected);
    }
}

// Random keys and nonces at lengths that end inside a block, at a block's end, inside and at the
// end of the kernel's group of blocks, and over many groups; counters that cross the lower
// word's end (the 64-bit counter carries) and the counter's own end (it wraps). Not a byte
// beyond the length may change.
TEST_P(ChaCha20KernelTest, MatchesTheReferee) {
    const size_t group = kernel().blocks * kBlockBytes;
    const size_t sizes[] = {
        0, 1, 63, 64, 65, 127, group - 1, group, group + 1, 3 * group + 17, 4096, 8192, 65536 + 5};
    const uint64_t counters[] = {0,
                                 1,
                                 random_u64(),
                                 (uint64_t{1} << 32) - 3,
                                 (uint64_t{1} << 32) - 17,
                                 (uint64_t{7} << 32) - 1,
                                 UINT64_MAX - 2};
    for (const uint64_t counter : counters) {
        for (const size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "counter " << counter << " size " << size);
            std::array<uint8_t, 32> key;
            random_bytes(key);
            const uint64_t nonce = random_u64() % 2 == 0 ? 0 : random_u64();
            std::vector<uint8_t> out(size + kBlockBytes, 0xA5);
            kernel().keystream(input_from_key(key, nonce), counter, std::span(out).first(size));
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size),
                                   referee_keystream(key, nonce, counter, size).begin()));
            EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(size), out.end(),
                                    [](uint8_t b) { return b == 0xA5; }))
                << "wrote past the end";
        }
    }
}

// A draw cut short inside a block leaves the rest of that block unused: the next draw, at the
// counter blocks_for() gives, starts a fresh block, so no keystream byte is handed out twice.
TEST_P(ChaCha20KernelTest, DrawsInPiecesFollowTheBlocks) {
    std::array<uint8_t, 32> key;
    random_bytes(key);
    const size_t pieces[] = {100, 1, 64, kernel().blocks * kBlockBytes + 3, 200};
    size_t total_blocks = 0;
    for (const size_t size : pieces)
        total_blocks += blocks_for(size);
    const auto whole = referee_keystream(key, 0, 0, total_blocks * kBlockBytes);
    uint64_t counter = 0;
    for (const size_t size : pieces) {
        SCOPED_TRACE(size);
        const auto piece = run(kernel(), key, 0, counter, size);
        const auto from = whole.begin() + static_cast<std::ptrdiff_t>(counter * kBlockBytes);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), from));
        counter += blocks_for(size);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ChaCha20KernelTest, testing::ValuesIn(built_kernels()),
                         [](const testing::TestParamInfo<const Kernel*>& kernel) {
                             return std::string(kernel.param->name);
                         });

// For every CPU the program may meet: a kernel that CPU runs, and none narrower than another
// that it runs.
TEST(ChaCha20Dispatch, PicksTheWidestRunnableKernel) {
    for (const bool avx2 : {false, true}) {
        for (const bool avx512f : {false, true}) {
            const CpuFeatures features{.avx2 = avx2, .avx512f = avx512f};
            SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << " avx512f " << avx512f);
            const Kernel& picked = widest_kernel(features);
            EXPECT_TRUE(covers(features, picked.needs)) << picked.name;
            for (const Kernel* kernel : built_kernels()) {
                if (covers(features, kernel->needs)) {
                    EXPECT_LE(kernel->blocks, picked.blocks) << kernel->name;
                }
            }
        }
    }
    EXPECT_EQ(&best_kernel(), &widest_kernel(detect_cpu_features()));
}

}  // namespace
}  // namespace tamzo::chacha20
