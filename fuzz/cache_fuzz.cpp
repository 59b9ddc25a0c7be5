/*
 * Writes the fuzzer's bytes to a file, loads it as a coin cache, and aborts if an accepted map
 * cannot be saved and loaded back unchanged.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "src/store/coin_cache.hpp"
#include "tests/support/coin_cache.hpp"

// The coin cache file reader on any bytes: a cache it accepts saves and loads to the same map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once per process and reused by later runs, which overwrite the same file.
    static const std::string folder = [] {
        char pattern[] = "/tmp/tamzo-cache-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    const std::string path = folder + "/coins.cache";
    {
        // The enclosing block closes the stream, so the bytes are flushed before the loader opens
        // the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto map = tamzo::load_coin_cache(path);
    if (map) {
        if (!tamzo::save_coin_cache(*map, path))
            std::abort();
        auto again = tamzo::load_coin_cache(path);
        if (!again || *again != *map)
            std::abort();
    }
    return 0;
}
