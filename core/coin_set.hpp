#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "core/u256.hpp"

// The coins of one order: a set of 256-bit numbers held as one sorted array. A mining cache holds
// millions of coins under a few orders; as tree nodes each coin cost three times its own 32 bytes
// and a cache miss per level, as an array it costs its 32 bytes, and two sorted arrays merge in
// one walk.
namespace tamzo {

class CoinSet {
  public:
    using value_type = U256;
    using size_type = size_t;
    using const_iterator = const U256*;
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using reverse_iterator = const_reverse_iterator;

    CoinSet() = default;
    CoinSet(std::initializer_list<U256> coins) : CoinSet(coins.begin(), coins.end()) {}
    // Coins in any order, duplicates counted once.
    template <std::input_iterator It>
    CoinSet(It first, It last) {
        insert(first, last);
    }
    CoinSet(const CoinSet& other);
    CoinSet(CoinSet&& other) noexcept;
    CoinSet& operator=(const CoinSet& other);
    CoinSet& operator=(CoinSet&& other) noexcept;
    ~CoinSet();

    [[nodiscard]] const_iterator begin() const { return data_; }
    [[nodiscard]] const_iterator end() const { return data_ + size_; }
    [[nodiscard]] const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    [[nodiscard]] const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] const U256& front() const { return data_[0]; }
    [[nodiscard]] const U256& back() const { return data_[size_ - 1]; }

    [[nodiscard]] const_iterator lower_bound(const U256& coin) const {
        return std::lower_bound(begin(), end(), coin);
    }
    [[nodiscard]] const_iterator find(const U256& coin) const {
        const_iterator at = lower_bound(coin);
        return at != end() && *at == coin ? at : end();
    }
    [[nodiscard]] bool contains(const U256& coin) const { return find(coin) != end(); }
    [[nodiscard]] size_t count(const U256& coin) const { return contains(coin) ? 1 : 0; }

    // One coin: at the end in constant time (amortised) when it is above every coin held, as
    // coins read from a sorted text come; elsewhere by moving the coins above it.
    std::pair<const_iterator, bool> insert(const U256& coin);
    // Coins in any order.
    template <std::input_iterator It>
    void insert(It first, It last);
    size_t erase(const U256& coin);
    const_iterator erase(const_iterator at);
    void clear() noexcept { size_ = 0; }
    // Gives back the room kept for coins to come.
    void shrink_to_fit();

    // Adds the coins of `sorted` (ascending by `proj`, repeats allowed) in one walk from the top:
    // the array grows once, by exactly the coins it did not hold. When the room cannot be had,
    // the set is left as it was.
    template <std::ranges::random_access_range Range, class Proj = std::identity>
    void insert_sorted(const Range& sorted, Proj proj = {});
    // Takes out the coins of `sorted` (ascending) that it holds, in one walk; `on_erased` is
    // told of each first, and the set is only changed once every call has returned.
    template <class OnErased>
    size_t erase_sorted(std::span<const U256> sorted, OnErased on_erased);
    size_t erase_sorted(std::span<const U256> sorted) {
        return erase_sorted(sorted, [](const U256&) {});
    }
    // Becomes the coins of `a` and `b` that `left_out` (ascending) does not hold, reusing this
    // set's own room: neither may be this set.
    void assign_merged(const CoinSet& a, const CoinSet& b, std::span<const U256> left_out);

    friend bool operator==(const CoinSet& a, const CoinSet& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // Room for exactly `capacity` coins, the coins held kept; throws std::bad_alloc.
    void reallocate(size_t capacity);
    // Room for `capacity` coins at least.
    void reserve_at_least(size_t capacity) {
        if (capacity > capacity_)
            reallocate(capacity);
    }

    U256* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

template <std::input_iterator It>
void CoinSet::insert(It first, It last) {
    std::vector<U256> coins(first, last);
    std::sort(coins.begin(), coins.end());
    insert_sorted(coins);
}

template <std::ranges::random_access_range Range, class Proj>
void CoinSet::insert_sorted(const Range& sorted, Proj proj) {
    const auto first = std::ranges::begin(sorted);
    const auto last = std::ranges::end(sorted);
    auto coin_at = [&](auto it) -> const U256& { return std::invoke(proj, *it); };
    // First count, so that the array grows once and nothing has moved if it cannot.
    size_t fresh = 0;
    const_iterator at = begin();
    for (auto it = first; it != last; ++it) {
        const U256& coin = coin_at(it);
        if (it != first && coin == coin_at(std::prev(it)))
            continue;
        at = std::lower_bound(at, end(), coin);
        if (at == end() || *at != coin)
            ++fresh;
    }
    if (fresh == 0)
        return;
    reserve_at_least(size_ + fresh);
    // From the top down, each coin moves once, into room nobody reads any more.
    U256* data = data_;
    size_t held = size_;
    size_t out = size_ + fresh;
    for (auto it = last; it != first;) {
        --it;
        const U256& coin = coin_at(it);
        if (it != first && coin == coin_at(std::prev(it)))
            continue;
        while (held > 0 && coin < data[held - 1])
            data[--out] = data[--held];
        if (held > 0 && data[held - 1] == coin)
            continue;
        data[--out] = coin;
    }
    size_ += fresh;
}

template <class OnErased>
size_t CoinSet::erase_sorted(std::span<const U256> sorted, OnErased on_erased) {
    if (sorted.empty() || empty())
        return 0;
    size_t erased = 0;
    const_iterator at = begin();
    const_iterator first_erased = end();
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i] == sorted[i - 1])
            continue;
        at = std::lower_bound(at, end(), sorted[i]);
        if (at == end())
            break;
        if (*at == sorted[i]) {
            on_erased(*at);
            first_erased = std::min(first_erased, at);
            ++erased;
        }
    }
    if (erased == 0)
        return 0;
    U256* data = data_;
    size_t out = static_cast<size_t>(first_erased - begin());
    auto next = std::lower_bound(sorted.begin(), sorted.end(), *first_erased);
    for (size_t in = out; in < size_; ++in) {
        while (next != sorted.end() && *next < data[in])
            ++next;
        if (next != sorted.end() && *next == data[in])
            continue;
        data[out++] = data[in];
    }
    assert(out == size_ - erased);
    size_ = out;
    return erased;
}

}  // namespace tamzo
