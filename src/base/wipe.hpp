#pragma once

#include <openssl/crypto.h>

#include <string>

namespace tamzo {

// Overwrites the whole buffer of a string that held a secret (its spare capacity too, where an
// earlier, longer content may linger), then empties it.
inline void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Holds a secret text and wipes it when it goes out of scope.
class WipedString {
  public:
    WipedString() = default;
    explicit WipedString(std::string text) : text_(std::move(text)) {}
    // A short text lives inside the string object itself, so the moved-from one is wiped too.
    WipedString(WipedString&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    ~WipedString() { wipe(text_); }

    [[nodiscard]] std::string& get() { return text_; }
    [[nodiscard]] const std::string& get() const { return text_; }

  private:
    std::string text_;
};

}  // namespace tamzo
