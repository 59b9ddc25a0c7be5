/*
 * Manages one heap buffer by hand so that its bytes are wiped before the memory is freed. Growth
 * in push_back, append and resize goes through reserve, which copies into a new block and lets
 * release wipe and free the old one. Throughout, size_ stays at or below capacity_.
 */
#include "core/secret.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/wipe.hpp"

namespace tamzo {

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    // Without this test, self-assignment would wipe and free the only copy.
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
    // Covers the full capacity, not just the size_ bytes in use.
    wipe(data_, capacity_);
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
    // Saved first because release zeroes size_.
    const size_t size = size_;
    release();
    data_ = bigger;
    size_ = size;
    capacity_ = capacity;
}

void Secret::push_back(char byte) {
    // Capacity runs 32, 64, 128, so repeated pushes seldom copy.
    if (size_ == capacity_)
        reserve(std::max<size_t>(32, capacity_ * 2));
    data_[size_++] = byte;
}

void Secret::append(std::string_view piece) {
    if (piece.empty())
        return;
    // The subtraction cannot wrap, as size_ never exceeds capacity_. With 30 of 32 bytes used,
    // adding 5 reserves max(35, 64) = 64.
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
        wipe(data_ + size, size_ - size);
    }
    size_ = size;
}

void Secret::clear() {
    resize(0);
}

// Every byte is read, whatever the ones before it held: the differences are gathered and tested
// once, so the time tells nothing of where two secrets part.
bool Secret::same_as(const Secret& other) const {
    if (size_ != other.size_)
        return false;
    unsigned char difference = 0;
    // XOR leaves set bits where bytes differ (0x41 ^ 0x43 = 0x02), and OR keeps them to the end.
    for (size_t i = 0; i < size_; ++i)
        difference |= static_cast<unsigned char>(data_[i] ^ other.data_[i]);
    return difference == 0;
}

}  // namespace tamzo
