#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"
#include "core/u256.hpp"
#include "src/store/address_list.hpp"
#include "src/store/key_map.hpp"

// The account record, kept in the encrypted file "~/.tamzo-client/appdata.aes".
namespace tamzo {

inline constexpr const char* kAppDataPath = "~/.tamzo-client/appdata.aes";

struct AppData {
    U256 seed;                            // zero: the account is empty
    KeyMap wallets_map;                   // address text -> private key
    AddressList wallets_seq;              // addresses in derivation order
    std::vector<std::string> validators;  // node URLs, in asking order

    AppData() = default;
    AppData(const AppData&) = default;
    AppData(AppData&&) noexcept = default;
    // The seed and keys that an assignment replaces are wiped first, as the destructor wipes
    // them.
    AppData& operator=(const AppData& other);
    AppData& operator=(AppData&& other) noexcept;
    ~AppData();

    [[nodiscard]] static AppData new_empty();
    [[nodiscard]] static AppData new_random();
    // Exactly 12 words forming a valid phrase, else a failure.
    [[nodiscard]] static Result<AppData> from_phrase(std::span<const std::string_view> words);

    [[nodiscard]] bool is_empty() const { return seed.is_zero(); }
    // The key of the wallet whose address is exactly this text (stored addresses are upper-case
    // hex), or null for an unknown wallet. It points into the record, so that no copy of the key
    // is left behind to wipe.
    [[nodiscard]] const U256* private_key_of(std::string_view wallet) const {
        return wallets_map.find(wallet);
    }
    void add_wallets(uint64_t count);
    // False when the URL is already listed (nothing changes).
    bool add_validator(const std::string& url);
    // False when the URL is not listed (nothing changes).
    bool remove_validator(const std::string& url);
    enum class Move { Moved, NotListed, OutOfRange };
    // Moves a listed URL to position pos, counted from 1; a pos outside 1..size changes nothing.
    [[nodiscard]] Move move_validator(const std::string& url, uint64_t pos);
    void reset_validators();

  private:
    void wipe_keys();
};

}  // namespace tamzo
