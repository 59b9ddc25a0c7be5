// store/: what the program keeps in "~/.tamzo-client": the account record and its encrypted
// file, the one door through which it is read and changed under the data folder's lock, and the
// mining coin cache. The store tells what happened as kinds; the commands choose the words.
#include "src/store/appdata.hpp"

#include <algorithm>

#include "core/network.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "core/seed.hpp"
#include "core/wipe.hpp"

namespace tamzo {

namespace {

// The three factories below all build on this, so a fresh record has the default nodes and no
// wallets.
AppData with_seed(const U256& seed) {
    AppData data;
    data.seed = seed;
    data.validators = default_validators();
    return data;
}

}  // namespace

AppData AppData::new_empty() {
    return with_seed(U256{});
}

AppData AppData::new_random() {
    // The seed value is the phrase's entropy read as a little-endian number.
    std::array<uint8_t, 16> entropy = random_bytes16();
    Bytes32 bytes{};
    std::copy(entropy.begin(), entropy.end(), bytes.begin());
    AppData data = with_seed(from_bytes_le(bytes));
    wipe(entropy.data(), entropy.size());
    wipe(bytes.data(), bytes.size());
    return data;
}

Result<AppData> AppData::from_phrase(std::span<const std::string_view> words) {
    auto seed = seed_value_from_phrase(words);
    if (!seed)
        return std::unexpected(seed.error());
    AppData data = with_seed(*seed);
    wipe(&*seed, sizeof *seed);
    return data;
}

AppData& AppData::operator=(const AppData& other) {
    if (this != &other) {
        // The copy is made first: if it throws, this record still has its old contents. The move
        // assignment then wipes the old keys.
        AppData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

AppData& AppData::operator=(AppData&& other) noexcept {
    if (this != &other) {
        // This must come before the map is replaced, because the old entries are freed then with
        // their keys still in them.
        wipe_keys();
        seed = other.seed;
        wallets_map = std::move(other.wallets_map);
        wallets_seq = std::move(other.wallets_seq);
        validators = std::move(other.validators);
    }
    return *this;
}

AppData::~AppData() {
    wipe_keys();
}

void AppData::wipe_keys() {
    wipe(&seed, sizeof seed);
    wallets_map.clear();
}

void AppData::add_wallets(uint64_t count) {
    if (count == 0)
        return;
    WalletSequence sequence(seed);
    sequence.skip(wallets_seq.size());
    for (uint64_t i = 0; i < count; ++i) {
        U256 key = sequence.next();
        const U256 address = get_public(key);
        wallets_seq.push_back(address);
        wallets_map.set(address, key);
        wipe(&key, sizeof key);
    }
}

bool AppData::add_validator(const std::string& url) {
    if (std::find(validators.begin(), validators.end(), url) != validators.end())
        return false;
    validators.push_back(url);
    return true;
}

bool AppData::remove_validator(const std::string& url) {
    auto found = std::find(validators.begin(), validators.end(), url);
    if (found == validators.end())
        return false;
    validators.erase(found);
    return true;
}

AppData::Move AppData::move_validator(const std::string& url, uint64_t pos) {
    auto found = std::find(validators.begin(), validators.end(), url);
    if (found == validators.end())
        return Move::NotListed;
    if (pos < 1 || pos > validators.size())
        return Move::OutOfRange;
    // The text is taken out before erase destroys its element.
    std::string moved = std::move(*found);
    validators.erase(found);
    // After the erase the list is one shorter, so pos - 1 is at most its size. Moving A to 3 in
    // [A, B, C] leaves [B, C], then inserts at index 2, the end, giving [B, C, A].
    validators.insert(validators.begin() + static_cast<std::ptrdiff_t>(pos - 1), std::move(moved));
    return Move::Moved;
}

void AppData::reset_validators() {
    validators = default_validators();
}

}  // namespace tamzo
