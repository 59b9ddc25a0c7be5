#pragma once

#include <cstddef>
#include <string_view>

// Bytes that are a secret: a password, a phrase, the text of a key. They live in one buffer,
// owned by one object, and the buffer is wiped before it is given back, whenever the secret grows
// out of it, is cleared or ends. Never a std::string: a short one keeps its bytes inside the
// object itself, so a move copies them and leaves them behind in the moved-from string.
namespace tamzo {

class Secret {
  public:
    Secret() = default;
    // A copy of `text`, which stays the caller's to wipe.
    explicit Secret(std::string_view text) { append(text); }
    // Takes the buffer: `other` is left empty and holds no byte of the secret.
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { release(); }

    [[nodiscard]] std::string_view view() const { return {data_, size_}; }
    [[nodiscard]] const char* data() const { return data_; }
    [[nodiscard]] char* data() { return data_; }
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] size_t capacity() const { return capacity_; }

    // Room for `capacity` bytes. Appending within it never moves the bytes, so views of them
    // stay valid; a bigger buffer takes a copy and the old one is wiped before it goes.
    void reserve(size_t capacity);
    void push_back(char byte);
    void append(std::string_view piece);
    // Grows with zero bytes or shrinks, wiping the bytes cut off.
    void resize(size_t size);
    // Wipes the bytes; the buffer is kept for what comes next.
    void clear();

    // Compares in time that depends on the lengths only.
    [[nodiscard]] bool same_as(const Secret& other) const;

  private:
    void release();

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tamzo
