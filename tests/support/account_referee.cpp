// The account file's encryption done by OpenSSL, the referee, instead of the program's own.
#include "tests/support/account_referee.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace tamzo {

// Zero-pads the text to whole 16-byte blocks and encrypts it with OpenSSL's AES-128-ECB under the
// password's first 16 bytes, zero-filled when shorter.
std::string encrypted_account_text(std::string text, const std::string& password) {
    // Rounds up: 17 bytes become 32, while 16 stay 16 and 0 stay 0.
    text.resize((text.size() + 15) / 16 * 16, '\0');
    unsigned char key[16] = {};
    std::copy_n(password.begin(), std::min<size_t>(password.size(), 16), key);
    std::string out(text.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) != 1) {
        // A failed step yields an empty string, not a half-written ciphertext.
        out.clear();
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace tamzo
