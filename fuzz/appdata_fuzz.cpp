#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/appdata_file.hpp"

// The account file reader on any bytes. The first byte picks a password length so that both the
// decryption and, with the empty password, the JSON reader behind it see arbitrary input.
// Whatever it accepts must write back and read again to the same record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t password_length = std::min<size_t>(data[0] % 24, size - 1);
    std::string_view password(reinterpret_cast<const char*>(data + 1), password_length);
    std::string_view file(reinterpret_cast<const char*>(data + 1 + password_length),
                          size - 1 - password_length);

    auto record = tamzo::decrypt_appdata(file, password);
    if (record) {
        auto again = tamzo::encrypt_appdata(*record, password);
        if (!again)
            std::abort();
        auto reread = tamzo::decrypt_appdata(*again, password);
        if (!reread || !tamzo::same_record(*record, *reread))
            std::abort();
    }
    // The JSON reader alone, on the plain text.
    (void)tamzo::appdata_from_json(file);
    return 0;
}
