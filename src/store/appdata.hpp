#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/seed.hpp"
#include "core/u256.hpp"
#include "src/base/failure.hpp"

// The account record and its encrypted file "~/.tamzo-client/appdata.aes".
namespace tamzo {

inline constexpr const char* kAppDataPath = "~/.tamzo-client/appdata.aes";

[[nodiscard]] std::vector<std::string> default_validators();

struct AppData {
    U256 seed;                                          // zero: the account is empty
    std::unordered_map<std::string, U256> wallets_map;  // address text -> private key
    std::vector<std::string> wallets_seq;               // addresses in derivation order
    std::vector<std::string> validators;                // node URLs, in asking order

    AppData() = default;
    AppData(const AppData&) = default;
    AppData(AppData&&) noexcept = default;
    AppData& operator=(const AppData&) = default;
    AppData& operator=(AppData&&) noexcept = default;
    ~AppData();  // wipes the seed and every private key

    [[nodiscard]] static AppData new_empty();
    [[nodiscard]] static AppData new_random();
    // Exactly 12 words forming a valid phrase, else a failure.
    [[nodiscard]] static Result<AppData> from_phrase(const std::vector<std::string>& words);

    [[nodiscard]] static Result<AppData> load(const std::string& password);
    // Writes the record, followed by the wallets `more` as if add_wallets had appended them:
    // wallets held as numbers take a fifth of the memory they take in the record.
    [[nodiscard]] Status save(const std::string& password,
                              std::span<const WalletKeys> more = {}) const;

    [[nodiscard]] bool is_empty() const { return seed.is_zero(); }
    // The key of the wallet whose address is exactly this text (stored addresses are upper-case
    // hex); an unknown wallet is refused with "Wallet not found.". It points into the record, so
    // that no copy of the key is left behind to wipe.
    [[nodiscard]] Result<const U256*> private_key_of(const std::string& wallet) const;
    void add_wallets(uint64_t count);
    // False when the URL is already listed (nothing changes).
    bool add_validator(const std::string& url);
    // Refused when the URL is not listed.
    [[nodiscard]] Status remove_validator(const std::string& url);
    // Refused when the URL is not listed; a failure when pos lies outside 1..size.
    [[nodiscard]] Status move_validator(const std::string& url, uint64_t pos);
    void reset_validators();
};

// The failure of a command that needs keys or nodes when the account has no seed yet.
[[nodiscard]] inline Failure empty_appdata() {
    return Failure::other("empty appdata");
}

// The failure of loading when there is no account file to read.
[[nodiscard]] inline Failure account_not_created() {
    return Failure::other("Account is not created yet.");
}

// Prints "Password: ", reads the password and loads the record, for the commands that read keys
// or nodes: an empty record is their failure. Changes go through change_appdata instead, which
// keeps the typed password for the save.
[[nodiscard]] Result<AppData> load_initialised_with_prompt();

}  // namespace tamzo
