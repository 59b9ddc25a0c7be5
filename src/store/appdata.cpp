// store/: what the program keeps in "~/.tamzo-client": the account record and its encrypted
// file, changes of it under the data folder's lock, and the mining coin cache.
#include "src/store/appdata.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "core/network.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "core/seed.hpp"
#include "src/base/console.hpp"
#include "src/base/files.hpp"
#include "src/base/wipe.hpp"
#include "src/store/appdata_file.hpp"

namespace tamzo {

namespace {

constexpr unsigned kAccountFileMode = 0600;
constexpr const char* kNodeMissing = "This node does not exist.";

AppData with_seed(const U256& seed) {
    AppData data;
    data.seed = seed;
    data.validators = default_validators();
    return data;
}

}  // namespace

std::vector<std::string> default_validators() {
    return {kDefaultNodeUrls.begin(), kDefaultNodeUrls.end()};
}

AppData AppData::new_empty() {
    return with_seed(U256{});
}

AppData AppData::new_random() {
    // The seed value is the phrase's entropy read as a little-endian number.
    std::array<uint8_t, 16> entropy = random_bytes16();
    Bytes32 bytes{};
    std::copy(entropy.begin(), entropy.end(), bytes.begin());
    AppData data = with_seed(from_bytes_le(bytes));
    OPENSSL_cleanse(entropy.data(), entropy.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return data;
}

Result<AppData> AppData::from_phrase(const std::vector<std::string>& words) {
    auto seed = lift(seed_value_from_phrase(words));
    if (!seed)
        return std::unexpected(seed.error());
    return with_seed(*seed);
}

Result<AppData> AppData::load(const std::string& password) {
    return or_out_of_memory([&]() -> Result<AppData> {
        auto path = resolve_user_path(kAppDataPath);
        if (!path)
            return std::unexpected(path.error());
        auto file = read_file(*path);
        if (!file)
            return std::unexpected(account_not_created());
        return decrypt_appdata(*file, password);
    });
}

Status AppData::save(const std::string& password, std::span<const WalletKeys> more) const {
    return or_out_of_memory([&]() -> Status {
        auto path = resolve_user_path(kAppDataPath);
        if (!path)
            return std::unexpected(path.error());
        return save_appdata_file(*path, *this, more, password, kAccountFileMode);
    });
}

AppData::~AppData() {
    OPENSSL_cleanse(&seed, sizeof seed);
    for (auto& entry : wallets_map)
        OPENSSL_cleanse(&entry.second, sizeof entry.second);
}

void AppData::add_wallets(uint64_t count) {
    if (count == 0)
        return;
    WalletSequence sequence(seed);
    sequence.skip(wallets_seq.size());
    for (uint64_t i = 0; i < count; ++i) {
        U256 key = sequence.next();
        std::string address = to_hex(get_public(key));
        wallets_seq.push_back(address);
        wallets_map[address] = key;
        OPENSSL_cleanse(&key, sizeof key);
    }
}

bool AppData::add_validator(const std::string& url) {
    if (std::find(validators.begin(), validators.end(), url) != validators.end())
        return false;
    validators.push_back(url);
    return true;
}

Result<const U256*> AppData::private_key_of(const std::string& wallet) const {
    auto found = wallets_map.find(wallet);
    if (found == wallets_map.end())
        return refuse("Wallet not found.");
    return &found->second;
}

Status AppData::remove_validator(const std::string& url) {
    auto found = std::find(validators.begin(), validators.end(), url);
    if (found == validators.end())
        return refuse(kNodeMissing);
    validators.erase(found);
    return {};
}

Status AppData::move_validator(const std::string& url, uint64_t pos) {
    auto found = std::find(validators.begin(), validators.end(), url);
    if (found == validators.end())
        return refuse(kNodeMissing);
    if (pos < 1 || pos > validators.size()) {
        return std::unexpected(Failure::other("position " + std::to_string(pos) +
                                              " is outside the node list (1 to " +
                                              std::to_string(validators.size()) + ")"));
    }
    std::string moved = std::move(*found);
    validators.erase(found);
    validators.insert(validators.begin() + static_cast<std::ptrdiff_t>(pos - 1), std::move(moved));
    return {};
}

void AppData::reset_validators() {
    validators = default_validators();
}

Result<AppData> load_initialised_with_prompt() {
    auto password = prompt_password();
    if (!password)
        return std::unexpected(password.error());
    WipedString held(std::move(*password));
    auto data = AppData::load(held.get());
    if (data && data->is_empty())
        return std::unexpected(empty_appdata());
    return data;
}

}  // namespace tamzo
