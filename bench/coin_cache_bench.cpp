// The coin cache file at the sizes a long run without reachable nodes reaches: the compact text
// of a map, its parse, the load of a file (read and scanned a piece at a time), and a whole save
// (under the folder lock: the file read and merged with the run's changes in one walk that
// writes the new file as it goes, then sync and rename), for caches of 10,000 to 1,000,000 coins.
// Time per call grows linearly with the cache; each case prints its coins per second so a
// quadratic step would show as a falling rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/coin.hpp"
#include "core/random.hpp"
#include "src/store/coin_cache.hpp"
#include "tests/support/coin_cache.hpp"

namespace {

using namespace tamzo;
namespace fs = std::filesystem;

// Coins spread over orders as mining at order 12 spreads them: half of order 12, a quarter of
// 13, and so on.
CoinMap cache_of(size_t coins) {
    std::map<uint64_t, std::vector<U256>> drawn;
    const U256 wallet = random_u256();
    for (size_t i = 0; i < coins; ++i) {
        U256 coin = random_u256();
        coin.limbs[2] = wallet.limbs[2];
        coin.limbs[3] = wallet.limbs[3];
        drawn[12 + static_cast<uint64_t>(std::countr_zero(i + 1))].push_back(coin);
    }
    CoinMap map;
    for (auto& [order, list] : drawn) {
        std::sort(list.begin(), list.end());
        map[order].insert_sorted(list);
    }
    return map;
}

// As a run holds it: read back from the file, which lays the coins out in memory in order.
const CoinMap& cache(size_t coins) {
    static std::map<size_t, CoinMap> made;
    auto found = made.find(coins);
    if (found == made.end())
        found = made.emplace(coins, *parse_coin_map(dump_coin_map(cache_of(coins)))).first;
    return found->second;
}

struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tamzo-cache-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

void per_coin(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DumpCoinMap(benchmark::State& state) {
    const CoinMap& map = cache(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto text = dump_coin_map(map);
        benchmark::DoNotOptimize(text);
    }
    per_coin(state);
}

void BM_ParseCoinMap(benchmark::State& state) {
    const std::string text = dump_coin_map(cache(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        auto map = parse_coin_map(text);
        if (!map)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(map);
    }
    per_coin(state);
}

void BM_LoadCoinCache(benchmark::State& state) {
    TempFolder folder;
    const std::string path = (folder.path / "coins.cache").string();
    if (!save_coin_cache(cache(static_cast<size_t>(state.range(0))), path))
        state.SkipWithError("save failed");
    for (auto _ : state) {
        auto map = load_coin_cache(path);
        if (!map)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(map);
    }
    per_coin(state);
}

// Saves of a miner's run into a file that starts out holding `file`: each save brings one new
// coin, on top of `changes`. A run that `keeps` its coins merges every earlier one in again.
void time_saves(benchmark::State& state, const CoinMap& file, CoinChanges changes, bool keeps) {
    TempFolder folder;
    const std::string path = (folder.path / "coins.cache").string();
    if (!save_coin_cache(file, path))
        state.SkipWithError("first save failed");
    for (auto _ : state) {
        const U256 coin = random_u256();
        changes.added[12].insert(coin);
        auto saved = update_coin_cache(changes, path);
        if (!saved)
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(saved);
        if (!keeps)
            changes.added[12].erase(coin);
    }
    per_coin(state);
}

// A save early in a run: the file holds the cache, and the run's one new coin joins it.
void BM_SaveCoinCache(benchmark::State& state) {
    time_saves(state, cache(static_cast<size_t>(state.range(0))), {}, false);
}

// A save late in a long run: every coin of the file is one this run found, so all of them are
// merged in again.
void BM_SaveOwnCoinCache(benchmark::State& state) {
    const CoinMap& coins = cache(static_cast<size_t>(state.range(0)));
    time_saves(state, coins, {.added = coins}, true);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_DumpCoinMap)->Apply(sizes);
BENCHMARK(BM_ParseCoinMap)->Apply(sizes);
BENCHMARK(BM_LoadCoinCache)->Apply(sizes);
BENCHMARK(BM_SaveCoinCache)->Apply(sizes);
BENCHMARK(BM_SaveOwnCoinCache)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
