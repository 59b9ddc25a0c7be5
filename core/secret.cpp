/*
 * Keeps secret bytes in one heap block, tracked by a pointer, a length and a capacity that change
 * together. Growth goes through reserve(), which copies into a larger block and has release() wipe
 * and free the old one. Moving hands over the block itself, so no second copy arises.
 */
#include "core/secret.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace tamzo {

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Secret::release() {
    if (data_ == nullptr)
        return;
    OPENSSL_cleanse(data_, capacity_);
    ::operator delete(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void Secret::reserve(size_t capacity) {
    if (capacity <= capacity_)
        return;
    char* bigger = static_cast<char*>(::operator new(capacity));
    if (size_ > 0)
        std::memcpy(bigger, data_, size_);
    // release() zeroes size_, so the length is saved first. The new block already exists by then,
    // so a failed allocation leaves the old contents in place.
    const size_t size = size_;
    release();
    data_ = bigger;
    size_ = size;
    capacity_ = capacity;
}

void Secret::push_back(char byte) {
    if (size_ == capacity_)
        reserve(std::max<size_t>(32, capacity_ * 2));
    data_[size_++] = byte;
}

void Secret::append(std::string_view piece) {
    if (piece.empty())
        return;
    // With 32 of 32 bytes used, a 5-byte piece asks for max(37, 64) = 64.
    if (piece.size() > capacity_ - size_)
        reserve(std::max(size_ + piece.size(), capacity_ * 2));
    std::memcpy(data_ + size_, piece.data(), piece.size());
    size_ += piece.size();
}

void Secret::resize(size_t size) {
    if (size > size_) {
        reserve(size);
        std::memset(data_ + size_, 0, size - size_);
    } else if (size < size_) {
        OPENSSL_cleanse(data_ + size, size_ - size);
    }
    size_ = size;
}

void Secret::clear() {
    resize(0);
}

bool Secret::same_as(const Secret& other) const {
    // data_ may be null when size_ is 0, so empty secrets skip the byte comparison.
    return size_ == other.size_ && (size_ == 0 || CRYPTO_memcmp(data_, other.data_, size_) == 0);
}

}  // namespace tamzo
