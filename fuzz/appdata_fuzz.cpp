#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/commands/account_access.hpp"
#include "src/commands/words.hpp"
#include "src/store/appdata_file.hpp"
#include "tests/support/appdata.hpp"

namespace {

// The record as a whole JSON tree reads it, as a referee for the readers, which take the record
// without a tree: they must read every text to the same record, or fail with the same failure.
bool tree_reads_the_same(std::string_view text, const tamzo::Result<tamzo::AppData>& read) {
    auto referee = tamzo::record_from_whole_tree(text);
    if (read.has_value() != referee.has_value())
        return false;
    if (!read)
        return tamzo::describe(read.error()) == tamzo::describe(referee.error());
    return tamzo::same_record(*read, *referee);
}

}  // namespace

// The account file reader on any bytes. The first byte picks a password length so that both the
// decryption and, with the empty password, the JSON reader behind it see arbitrary input.
// Whatever it accepts must write back and read again to the same record, and what it refuses is
// described without the text's secrets: never 16 hex digits in a row.
static void check_quotes_no_secret(const tamzo::Failure& failure) {
    size_t run = 0;
    for (char c : tamzo::describe(failure)) {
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
        check_quotes_no_secret(record.error());
    if (record) {
        auto again = tamzo::encrypt_appdata(*record, password);
        if (!again)
            std::abort();
        auto reread = tamzo::decrypt_appdata(*again, password);
        if (!reread || !tamzo::same_record(*record, *reread))
            std::abort();
    }
    // The JSON reader alone, on the plain text.
    auto read = tamzo::appdata_from_json(file);
    if (!read)
        check_quotes_no_secret(read.error());
    if (!tree_reads_the_same(file, read))
        std::abort();
    return 0;
}
