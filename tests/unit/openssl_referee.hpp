#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// OpenSSL as the second implementation that referees the project's own SHA3-256 and ChaCha20,
// and the AES-128 and SHA-256 of whichever backend provides them.
namespace tamzo::test {

inline std::array<uint8_t, 32> openssl_sha3_256(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    EXPECT_EQ(
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha3_256(), nullptr), 1);
    EXPECT_EQ(length, digest.size());
    return digest;
}

// `size` bytes of ChaCha20 keystream from block `counter` on: OpenSSL's 128-bit IV is the 32-bit
// block counter and the 96-bit nonce, and it carries a wrapped counter into the nonce's first
// word, which makes it the 64-bit counter and 64-bit nonce of the original ChaCha.
inline std::vector<uint8_t> openssl_chacha20(std::span<const uint8_t, 32> key, uint64_t nonce,
                                             uint64_t counter, size_t size) {
    std::array<uint8_t, 16> iv{};
    for (size_t i = 0; i < 8; ++i) {
        iv[i] = static_cast<uint8_t>(counter >> (8 * i));
        iv[8 + i] = static_cast<uint8_t>(nonce >> (8 * i));
    }
    std::vector<uint8_t> out(size);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key.data(), iv.data()), 1);
    // Encrypting zeros yields the keystream itself.
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &written, out.data(), static_cast<int>(size)), 1);
    EXPECT_EQ(written, static_cast<int>(size));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline std::array<uint8_t, 32> openssl_sha256(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr),
              1);
    EXPECT_EQ(length, digest.size());
    return digest;
}

// AES-128 in ECB mode over whole blocks, one call to OpenSSL for the lot.
inline std::vector<uint8_t> openssl_aes128_ecb(std::span<const uint8_t, 16> key,
                                               std::span<const uint8_t> in, bool encrypt) {
    std::vector<uint8_t> out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(ctx, 0), 1);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size())),
              1);
    EXPECT_EQ(written, static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace tamzo::test
