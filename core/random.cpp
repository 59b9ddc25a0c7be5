/*
 * Turns a per-thread ChaCha20 keystream into random bytes and integers. The first draw in a thread
 * builds its generator, which keys a cipher context from the operating system and then serves that
 * thread until it exits. Small draws are copied out of a 4096-byte buffer that is refilled when
 * spent, while bulk draws encrypt straight into the caller's memory. Both advance the same
 * context, so they take separate stretches of one keystream. A failure of the random source or the
 * cipher aborts the process, so callers have no error to check.
 */
#include "core/random.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tamzo {

namespace {

class ChaChaGenerator {
  public:
    ChaChaGenerator() {
        std::array<uint8_t, 32> key{};
        // A fixed nonce is enough because each generator draws its own key and uses it for one
        // stream.
        std::array<uint8_t, 16> iv{};  // 32-bit block counter and 96-bit nonce, all zero
        fill_from_os(key);
        ctx_ = EVP_CIPHER_CTX_new();
        // Without a keyed generator no key or nonce can be made safely; there is no sound way on.
        if (ctx_ == nullptr ||
            EVP_EncryptInit_ex(ctx_, EVP_chacha20(), nullptr, key.data(), iv.data()) != 1) {
            std::abort();
        }
        OPENSSL_cleanse(key.data(), key.size());
    }
    ~ChaChaGenerator() {
        OPENSSL_cleanse(buffer_.data(), buffer_.size());
        EVP_CIPHER_CTX_free(ctx_);
    }
    // A copy would repeat the same keystream and free the same context twice.
    ChaChaGenerator(const ChaChaGenerator&) = delete;
    ChaChaGenerator& operator=(const ChaChaGenerator&) = delete;

    void fill(std::span<uint8_t> out) {
        while (!out.empty()) {
            if (used_ == buffer_.size())
                refill();
            // A draw may straddle a refill: with 6 bytes left, a request for 10 takes 6, refills,
            // then takes 4.
            size_t n = std::min(out.size(), buffer_.size() - used_);
            std::memcpy(out.data(), buffer_.data() + used_, n);
            // Spent keystream must not linger where a later reader of the buffer could find it.
            OPENSSL_cleanse(buffer_.data() + used_, n);
            used_ += n;
            out = out.subspan(n);
        }
    }

    void fill_direct(std::span<uint8_t> out) {
        // Encrypting zeros in place yields the keystream itself.
        std::memset(out.data(), 0, out.size());
        while (!out.empty()) {
            // The cipher takes its length as an int, so large spans go in pieces of at most 1 MiB.
            const size_t n = std::min<size_t>(out.size(), size_t{1} << 20);
            int out_len = 0;
            if (EVP_EncryptUpdate(ctx_, out.data(), &out_len, out.data(), static_cast<int>(n)) !=
                    1 ||
                out_len != static_cast<int>(n)) {
                std::abort();
            }
            out = out.subspan(n);
        }
    }

  private:
    static void fill_from_os(std::span<uint8_t> out) {
        size_t done = 0;
        while (done < out.size()) {
            // getrandom may return fewer bytes than asked or be interrupted by a signal, so the
            // loop continues from `done`.
            ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                std::abort();
            }
            done += static_cast<size_t>(n);
        }
    }

    void refill() {
        static const std::array<uint8_t, 4096> zeros{};
        int out_len = 0;
        if (EVP_EncryptUpdate(ctx_, buffer_.data(), &out_len, zeros.data(),
                              static_cast<int>(zeros.size())) != 1 ||
            out_len != static_cast<int>(buffer_.size())) {
            std::abort();
        }
        used_ = 0;
    }

    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::array<uint8_t, 4096> buffer_{};
    // Starts at the buffer's size, meaning nothing is left, so the first fill generates keystream
    // before copying.
    size_t used_ = 4096;
};

ChaChaGenerator& thread_generator() {
    thread_local ChaChaGenerator generator;
    return generator;
}

}  // namespace

void random_bytes(std::span<uint8_t> out) {
    thread_generator().fill(out);
}

void random_bytes_bulk(std::span<uint8_t> out) {
    thread_generator().fill_direct(out);
}

uint64_t random_u64() {
    std::array<uint8_t, 8> bytes;
    random_bytes(bytes);
    uint64_t value = 0;
    // Bytes are read as little-endian on any host: 01 02 followed by zeros gives 0x0201.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

U256 random_u256() {
    U256 value;
    for (auto& limb : value.limbs)
        limb = random_u64();
    return value;
}

std::array<uint8_t, 16> random_bytes16() {
    std::array<uint8_t, 16> bytes;
    random_bytes(bytes);
    return bytes;
}

}  // namespace tamzo
