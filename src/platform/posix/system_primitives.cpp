// The system's primitives on POSIX systems (core/system_primitives.hpp): AES-128 and SHA-256
// from OpenSSL's EVP interface, and the random bytes from the kernel's getrandom. On x86-64
// OpenSSL's AES runs on the processor's AES instructions, or else on its vector-permute code
// (SSSE3): neither looks up a table by the key or the data.
#include "core/system_primitives.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

namespace tamzo {

// OpenSSL keeps the key schedule in the context's own storage, and clears it when the context
// is freed.
struct Aes128Ecb::Schedule {
    EVP_CIPHER_CTX* context;
};

std::optional<Aes128Ecb> Aes128Ecb::make(std::span<const uint8_t, kBlock> key,
                                         AesDirection direction) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return std::nullopt;
    // ECB without OpenSSL's padding: every call passes whole blocks, so nothing is held back
    // between calls and no call depends on the one before.
    const int encrypt = direction == AesDirection::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        EVP_CIPHER_CTX_free(context);
        return std::nullopt;
    }
    auto* schedule = new (std::nothrow) Schedule{context};
    if (schedule == nullptr) {
        EVP_CIPHER_CTX_free(context);
        return std::nullopt;
    }
    return Aes128Ecb(schedule);
}

void Aes128Ecb::release(Schedule* schedule) noexcept {
    if (schedule == nullptr)
        return;
    EVP_CIPHER_CTX_free(schedule->context);
    delete schedule;
}

bool Aes128Ecb::run(const uint8_t* in, uint8_t* out, size_t blocks) {
    // EVP counts bytes in an int: a longer run goes in pieces of whole blocks.
    constexpr size_t kMostBlocks = INT_MAX / kBlock;
    while (blocks > 0) {
        const size_t piece = std::min(blocks, kMostBlocks);
        const int bytes = static_cast<int>(piece * kBlock);
        int written = 0;
        if (EVP_CipherUpdate(schedule_->context, out, &written, in, bytes) != 1 ||
            written != bytes) {
            return false;
        }
        in += bytes;
        out += bytes;
        blocks -= piece;
    }
    return true;
}

std::optional<Sha256Digest> sha256(std::span<const uint8_t> bytes) {
    // Built in place, so that the digest of a secret leaves no copy behind on the way out.
    std::optional<Sha256Digest> digest(std::in_place);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest->data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest->size()) {
        digest.reset();
    }
    return digest;
}

bool os_random_bytes(std::span<uint8_t> out) {
    while (!out.empty()) {
        const ssize_t n = getrandom(out.data(), out.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out = out.subspan(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace tamzo
