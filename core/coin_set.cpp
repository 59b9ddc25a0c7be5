#include "core/coin_set.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace tamzo {

// The array lives in memory of malloc's so that it grows through realloc: the system moves the
// pages of a large block to a larger place instead of copying them, so a set of millions of
// coins grows without a second copy of itself, even for a moment. U256 is four plain numbers.
static_assert(std::is_trivially_copyable_v<U256>);

namespace {

constexpr size_t kFirstRoom = 4;

}  // namespace

CoinSet::CoinSet(const CoinSet& other) {
    reallocate(other.size_);
    if (other.size_ > 0)
        std::memcpy(data_, other.data_, other.size_ * sizeof(U256));
    size_ = other.size_;
}

CoinSet::CoinSet(CoinSet&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

CoinSet& CoinSet::operator=(const CoinSet& other) {
    if (this != &other) {
        CoinSet copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CoinSet& CoinSet::operator=(CoinSet&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

CoinSet::~CoinSet() {
    std::free(data_);
}

void CoinSet::reallocate(size_t capacity) {
    if (capacity == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    if (capacity > SIZE_MAX / sizeof(U256))
        throw std::bad_alloc();
    // On failure realloc leaves the block as it was, and so the set.
    void* moved = std::realloc(data_, capacity * sizeof(U256));
    if (moved == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<U256*>(moved);
    capacity_ = capacity;
}

std::pair<CoinSet::const_iterator, bool> CoinSet::insert(const U256& coin) {
    const_iterator at = empty() || back() < coin ? end() : lower_bound(coin);
    if (at != end() && *at == coin)
        return {at, false};
    const auto index = static_cast<size_t>(at - begin());
    if (size_ == capacity_)
        reallocate(std::max(kFirstRoom, capacity_ + capacity_ / 2));
    std::memmove(data_ + index + 1, data_ + index, (size_ - index) * sizeof(U256));
    data_[index] = coin;
    ++size_;
    return {data_ + index, true};
}

size_t CoinSet::erase(const U256& coin) {
    const_iterator at = find(coin);
    if (at == end())
        return 0;
    erase(at);
    return 1;
}

CoinSet::const_iterator CoinSet::erase(const_iterator at) {
    const auto index = static_cast<size_t>(at - begin());
    std::memmove(data_ + index, data_ + index + 1, (size_ - index - 1) * sizeof(U256));
    --size_;
    return data_ + index;
}

void CoinSet::shrink_to_fit() {
    if (capacity_ > size_)
        reallocate(size_);
}

void CoinSet::assign_merged(const CoinSet& a, const CoinSet& b, std::span<const U256> left_out) {
    assert(&a != this && &b != this);
    // Walks the union twice: once to size the array, once to fill it.
    auto walk = [&](auto take) {
        const U256* x = a.begin();
        const U256* y = b.begin();
        auto out = left_out.begin();
        while (x != a.end() || y != b.end()) {
            const U256 next = y == b.end() || (x != a.end() && *x < *y) ? *x : *y;
            if (x != a.end() && *x == next)
                ++x;
            if (y != b.end() && *y == next)
                ++y;
            while (out != left_out.end() && *out < next)
                ++out;
            if (out == left_out.end() || *out != next)
                take(next);
        }
    };
    size_t count = 0;
    walk([&](const U256&) { ++count; });
    if (count > capacity_ || count < capacity_ / 2)
        reallocate(count);
    size_ = 0;
    walk([&](const U256& coin) { data_[size_++] = coin; });
}

}  // namespace tamzo
