#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "src/store/coin_cache.hpp"
#include "tests/support/coin_cache.hpp"

// The coin cache file reader on any bytes: a save, which reads the file a piece at a time and
// merges as it reads, accepts exactly the files a load accepts and writes what the sets say; a
// cache it accepts saves and loads to the same map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/tamzo-cache-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    const std::string path = folder + "/coins.cache";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto map = tamzo::load_coin_cache(path);

    // A coin found under order 3, and the file's first coin confirmed.
    const tamzo::U256 found{{1, 2, 3, 4}};
    tamzo::CoinChanges changes{.added = {{3, {found}}}};
    if (map && !map->empty() && !map->begin()->second.empty())
        changes.confirmed.insert(map->begin()->second.front());
    auto theirs = tamzo::update_coin_cache(changes, path);
    if (theirs.has_value() != map.has_value())
        std::abort();
    if (!map)
        return 0;
    tamzo::CoinMap expected = *map;
    expected[3].insert(found);
    for (auto& [order, coins] : expected)
        coins.erase_sorted(changes.confirmed);
    auto merged = tamzo::load_coin_cache(path);
    if (!merged || *merged != expected)
        std::abort();
    expected[3].erase(found);
    if (*theirs != expected)
        std::abort();

    if (!tamzo::save_coin_cache(*map, path))
        std::abort();
    auto again = tamzo::load_coin_cache(path);
    if (!again || *again != *map)
        std::abort();
    return 0;
}
