#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/u256_json.hpp"
#include "src/commands/account_access.hpp"
#include "src/store/appdata_file.hpp"
#include "tests/support/appdata.hpp"

namespace {

// The record as a whole JSON tree reads it, as a referee for the reader, which takes the record
// from the parser's events: whatever that accepts, the tree must read to the same record.
bool tree_reads_the_same(std::string_view text, const tamzo::AppData& record) {
    try {
        auto tree = nlohmann::json::parse(text.begin(), text.end());
        tamzo::AppData data;
        data.seed = tree.at("seed").get<tamzo::U256>();
        for (const auto& [address, key] : tree.at("wallets_map").items())
            data.wallets_map[address] = key.get<tamzo::U256>();
        data.wallets_seq = tree.at("wallets_seq").get<std::vector<std::string>>();
        data.validators = tree.at("validators").get<std::vector<std::string>>();
        return tree.at("wallets_map").is_object() && tamzo::same_record(data, record);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

// The account file reader on any bytes. The first byte picks a password length so that both the
// decryption and, with the empty password, the JSON reader behind it see arbitrary input.
// Whatever it accepts must write back and read again to the same record, and what it refuses is
// described without the text's secrets: never 16 hex digits in a row.
static void check_quotes_no_secret(const tamzo::Failure& failure) {
    size_t run = 0;
    for (char c : failure.describe()) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        run = hex ? run + 1 : 0;
        if (run >= 16)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t password_length = std::min<size_t>(data[0] % 24, size - 1);
    std::string_view password(reinterpret_cast<const char*>(data + 1), password_length);
    std::string_view file(reinterpret_cast<const char*>(data + 1 + password_length),
                          size - 1 - password_length);

    auto record = tamzo::decrypt_appdata(file, password);
    if (!record)
        check_quotes_no_secret(tamzo::in_words(record.error()));
    if (record) {
        auto again = tamzo::encrypt_appdata(*record, password);
        if (!again)
            std::abort();
        auto reread = tamzo::decrypt_appdata(*again, password);
        if (!reread || !tamzo::same_record(*record, *reread))
            std::abort();
    }
    // The JSON reader alone, on the plain text.
    if (auto read = tamzo::appdata_from_json(file); !read)
        check_quotes_no_secret(read.error());
    else if (!tree_reads_the_same(file, *read))
        std::abort();
    return 0;
}
