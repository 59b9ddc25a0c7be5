#include "core/coin_search.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/random.hpp"

namespace tamzo {

namespace {

const EVP_MD* sha3_256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    if (md == nullptr)
        std::abort();
    return md;
}

}  // namespace

struct CoinSearch::State {
    U256 wallet;
    uint64_t min_order;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // [coin, wallet] as little-endian bytes; only bytes 0..15 (the coin's lower half) change.
    std::array<uint8_t, 64> message{};
    std::array<uint8_t, 4096> random{};
    size_t random_used = 4096;

    State(const U256& wallet_value, uint64_t order) : wallet(wallet_value), min_order(order) {
        if (ctx == nullptr)
            std::abort();
        Bytes32 wallet_bytes = to_bytes_le(wallet);
        std::memcpy(message.data() + 16, wallet_bytes.data() + 16, 16);
        std::memcpy(message.data() + 32, wallet_bytes.data(), 32);
    }
    ~State() { EVP_MD_CTX_free(ctx); }

    U256 hash_message() {
        Bytes32 digest{};
        unsigned int length = 0;
        if (EVP_DigestInit_ex(ctx, sha3_256_md(), nullptr) != 1 ||
            EVP_DigestUpdate(ctx, message.data(), message.size()) != 1 ||
            EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1 || length != digest.size()) {
            std::abort();
        }
        return from_bytes_le(digest);
    }
};

CoinSearch::CoinSearch(const U256& wallet, uint64_t min_order)
    : state_(std::make_unique<State>(wallet, min_order)) {}
CoinSearch::~CoinSearch() = default;
CoinSearch::CoinSearch(CoinSearch&&) noexcept = default;
CoinSearch& CoinSearch::operator=(CoinSearch&&) noexcept = default;

std::optional<FoundCoin> CoinSearch::run(uint64_t budget) {
    State& s = *state_;
    for (uint64_t i = 0; i < budget; ++i) {
        if (s.random_used == s.random.size()) {
            random_bytes(s.random);
            s.random_used = 0;
        }
        std::memcpy(s.message.data(), s.random.data() + s.random_used, 16);
        s.random_used += 16;
        uint64_t order = leading_zeros(s.hash_message());
        if (order >= s.min_order) {
            return FoundCoin{from_bytes_le(std::span<const uint8_t, 32>(s.message.data(), 32)),
                             order};
        }
    }
    return std::nullopt;
}

}  // namespace tamzo
