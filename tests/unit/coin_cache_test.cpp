#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/coin.hpp"
#include "core/coin_map_text.hpp"
#include "core/random.hpp"
#include "src/base/files.hpp"
#include "src/commands/words.hpp"
#include "src/store/coin_cache.hpp"
#include "src/store/folder_lock.hpp"
#include "tests/support/coin_cache.hpp"
#include "tests/unit/vectors.hpp"

namespace tamzo {
namespace {

namespace fs = std::filesystem;
using test::hex;
using namespace std::chrono_literals;

const U256 kCoinA = hex("AA434AEECAC8959FE81E93EFAD3B867FB8940DA86C038E6020B78531150D099C");
const U256 kCoinB = hex("A69297C876C0BAF04B79CA4F8081850985CC395C010A3468FDF70A245A1B4CA2");
const U256 kCoinC = hex("0000000000000000000000000000000000000000000000000000000000000001");
// The cache and the data folder's lock file; no temp file stays behind.
const std::vector<std::string> kCacheFolder{".lock", "coins.cache"};

// A fresh folder per test; the cache lives in a sub-folder that does not exist yet.
class CoinCacheTest : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("tamzo-coin-cache-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        path_ = (root_ / "data" / "coins.cache").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& bytes) {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> files_in_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    std::string path_;
};

TEST_F(CoinCacheTest, NoFileIsAnEmptyMapAndWritesNothing) {
    auto map = load_coin_cache(path_);
    ASSERT_TRUE(map.has_value()) << describe(map.error());
    EXPECT_TRUE(map->empty());
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(CoinCacheTest, SavesCompactAndReadsBack) {
    const CoinMap map{{0, {kCoinA, kCoinB}}, {12, {}}, {UINT64_MAX, {kCoinB}}};
    ASSERT_TRUE(save_coin_cache(map, path_).has_value());
    // Compact: no blanks, no line breaks, no trailing line break; emptied orders kept.
    const std::string text = contents();
    EXPECT_EQ(text, dump_coin_map(map));
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
    EXPECT_NE(text.find("\"12\":[]"), std::string::npos);
    auto loaded = load_coin_cache(path_);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, map);
    // An empty map is the empty object.
    ASSERT_TRUE(save_coin_cache({}, path_).has_value());
    EXPECT_EQ(contents(), "{}");
    EXPECT_EQ(files_in_folder(), kCacheFolder);
}

TEST_F(CoinCacheTest, HandWrittenLayoutIsReadAndWrittenBackCompact) {
    write("{\n  \"3\" : [ \"" + to_hex(kCoinA) + "\" ,\n  \"" + to_hex(kCoinA) +
          "\" ],\r\n\t\"7\": []\n}\n\n");
    auto loaded = load_coin_cache(path_);
    ASSERT_TRUE(loaded.has_value()) << describe(loaded.error());
    EXPECT_EQ(*loaded, (CoinMap{{3, {kCoinA}}, {7, {}}}));
    ASSERT_TRUE(save_coin_cache(*loaded, path_).has_value());
    EXPECT_EQ(contents(), "{\"3\":[\"" + to_hex(kCoinA) + "\"],\"7\":[]}");
}

// Every coin-map text of the independent vectors, read from a file.
TEST_F(CoinCacheTest, ReadsExactlyTheWellFormedCoinMaps) {
    for (const auto& record : test::load_vectors("json_formats.json", "parse_coin_map")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        const std::string text = record["input"]["text"];
        write(text);
        auto loaded = load_coin_cache(path_);
        ASSERT_EQ(loaded.has_value(), record["expected"]["ok"].get<bool>());
        if (loaded) {
            CoinMap expected;
            for (const auto& [order, coins] : record["expected"]["map"].items()) {
                auto& set = expected[std::stoull(order)];
                for (const auto& coin : coins)
                    set.insert(hex(coin));
            }
            EXPECT_EQ(*loaded, expected);
        }
        // Reading never writes.
        EXPECT_EQ(contents(), text);
    }
}

// Texts of coin maps odd in every way the readers must agree on: a table, and thousands of
// random edits of a written cache.
std::vector<std::string> odd_coin_map_texts() {
    const std::string a = to_hex(kCoinA), b = to_hex(kCoinB);
    std::vector<std::string> texts{
        "{}",
        " {\n} ",
        "{\"3\":[]}",
        "{\"3\":[\"" + a + "\",\"" + b + "\"],\"0\":[]}",
        "{\"3\":[\"" + a + "\"],\"3\":[\"" + b + "\"]}",        // repeated name: the later wins
        "{\"3\":[\"" + a + "\"],\"03\":[\"" + b + "\"]}",       // two names of one order
        "{\"\\u0033\":[\"" + a + "\"]}",                        // an escaped key
        "{\"3\":[\"" + a.substr(0, 63) + "\\u0041\"]}",         // an escaped digit
        "{\"3\":[\"" + a + "xyz\"]}",                           // text after 64 digits is ignored
        "{\"3\":[\"" + a + "\xc3\xa9\"]}",                      // ... even when it is not ASCII
        "{\"3\":[\"+" + a.substr(1) + "\"]}",                   // a '+' starts a group
        "{\"3\":[\"" + std::string(64, 'a') + "\"]}",           // lower case
        "{\"3\":[\"" + b + "\",\"" + a + "\",\"" + b + "\"]}",  // descending, and twice
        "{\"3\":[\"" + a + std::string(2000, '0') + "\"]}",     // longer than any coin needs
        "{\"18446744073709551615\":[]}",
        "{\"18446744073709551616\":[]}",
        "{\"+3\":[]}",
        "{\"3\":[\"" + a + "\",]}",
        "{\"3\":[\"" + a + "\"]",
        "{\"3\":[\"" + a + "\"]}}",
        "{\"3\":{}}",
        "{\"3\":[3]}",
        "{\"3\":[\"" + a + "\"] ,\t\"4\" : [ ]}\r\n",
        "{\"3\":[\"" + a + "\x01\"]}",
        "\xef\xbb\xbf{}",
        "{\"3\":[\"" + a + "\"]} x",
    };
    const std::string written = dump_coin_map({{3, {kCoinA, kCoinB}}, {12, {kCoinC}}, {7, {}}});
    const std::string alphabet = "{}[]\",: \n\\u0123456789ABCDEFabcdef+-x\xc3\xa9";
    std::mt19937 random(12);
    for (int i = 0; i < 5000; ++i) {
        std::string text = written;
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            const size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0:
                    text.insert(at, 1, c);
                    break;
                case 1:
                    if (at < text.size())
                        text.erase(at, 1);
                    break;
                default:
                    if (at < text.size())
                        text[at] = c;
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// Large caches are read by a shortcut for the common form; the JSON reader referees it: same map
// or same error.
TEST(CoinMapReader, ShortcutAgreesWithTheJsonReader) {
    for (const std::string& text : odd_coin_map_texts()) {
        SCOPED_TRACE(text);
        ASSERT_EQ(parse_coin_map(text), parse_coin_map_in_full(text));
    }
}

// The scan of `text` fed in pieces of the given sizes (the last piece takes the rest): the map,
// or nothing when the scan gave up.
std::optional<CoinMap> scan_in_pieces(std::string_view text, const std::vector<size_t>& sizes) {
    CoinMapBuilder builder;
    CoinMapScanner scanner(builder);
    for (size_t size : sizes) {
        if (!scanner.feed(text.substr(0, size)))
            return std::nullopt;
        text.remove_prefix(std::min(size, text.size()));
    }
    if (!scanner.feed(text) || !scanner.finish())
        return std::nullopt;
    return builder.take();
}

// A file is scanned a piece at a time: wherever the pieces are cut, the scan accepts the same
// texts as a scan of the whole text, and reads what the JSON reader reads from them.
TEST(CoinMapReader, PiecesCutAnywhereReadAsTheWholeText) {
    std::mt19937 random(5);
    for (const std::string& text : odd_coin_map_texts()) {
        SCOPED_TRACE(text);
        const auto whole = scan_in_pieces(text, {});
        if (whole) {
            auto full = parse_coin_map_in_full(text);
            ASSERT_TRUE(full.has_value());
            ASSERT_EQ(*whole, *full);
        }
        std::vector<size_t> sizes;
        for (size_t taken = 0; taken < text.size();) {
            sizes.push_back(random() % 80);
            taken += sizes.back();
        }
        ASSERT_EQ(scan_in_pieces(text, sizes), whole);
    }
    const std::string written = dump_coin_map({{3, {kCoinA, kCoinB}}, {12, {kCoinC}}, {7, {}}});
    EXPECT_EQ(scan_in_pieces(written, std::vector<size_t>(written.size(), 1)),
              parse_coin_map_in_full(written).value());
}

TEST_F(CoinCacheTest, CorruptFileFailsAndStaysUntouched) {
    const std::string coin = to_hex(kCoinA);
    for (const std::string& text : {
             std::string(""), std::string("   \n"), std::string("[]"), std::string("\"3\""),
             std::string("{\"3\":[\"") + coin + "\"]",             // cut short, as by a crash
             std::string("{\"x\":[]}"),                            // key not a number
             std::string("{\"3\":[\"") + coin.substr(1) + "\"]}",  // 63 digits
             std::string("{\"3\":[\"") + coin.substr(0, 63) + "G\"]}", std::string("{\"3\":[]}x"),
             std::string("{\"3\":[]}{}"),
             std::string("{\"3\":[\"\xff\xfe\"]}"),  // not UTF-8
         }) {
        SCOPED_TRACE(text);
        write(text);
        auto loaded = load_coin_cache(path_);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_FALSE(describe(loaded.error()).empty());
        EXPECT_EQ(contents(), text);
        // Nor does a save during a run overwrite it: it is someone's data we cannot read.
        auto updated = update_coin_cache({.added = {{3, {kCoinB}}}}, path_);
        ASSERT_FALSE(updated.has_value());
        EXPECT_EQ(describe(updated.error()), describe(loaded.error()));
        EXPECT_EQ(contents(), text);
    }
}

TEST_F(CoinCacheTest, UpdateMergesIntoWhatTheFileHolds) {
    const U256 kCoinD = hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    struct Case {
        const char* name;
        std::optional<CoinMap> file;
        CoinChanges changes;
        CoinMap expected;
        // What the file then holds besides the run's own coins, under each of its orders.
        CoinMap theirs;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, {.added = {{5, {kCoinA}}}}, {{5, {kCoinA}}}, {{5, {}}}},
        {"other runs' coins stay",
         CoinMap{{3, {kCoinB}}, {9, {}}},
         {.added = {{3, {kCoinA}}, {4, {kCoinC}}}},
         {{3, {kCoinA, kCoinB}}, {4, {kCoinC}}, {9, {}}},
         {{3, {kCoinB}}, {4, {}}, {9, {}}}},
        {"the run's orders below, between and above the file's",
         CoinMap{{5, {kCoinB}}, {9, {kCoinC}}},
         {.added = {{1, {kCoinA}}, {7, {kCoinD, kCoinC}}, {12, {}}}},
         {{1, {kCoinA}}, {5, {kCoinB}}, {7, {kCoinC, kCoinD}}, {9, {kCoinC}}, {12, {}}},
         {{1, {}}, {5, {kCoinB}}, {7, {}}, {9, {kCoinC}}, {12, {}}}},
        {"coins of one order interleaved",
         CoinMap{{3, {kCoinC, kCoinA}}},
         {.added = {{3, {kCoinB, kCoinD}}}},
         {{3, {kCoinA, kCoinB, kCoinC, kCoinD}}},
         {{3, {kCoinA, kCoinC}}}},
        {"a confirmed coin leaves its order, which stays",
         CoinMap{{3, {kCoinA}}, {4, {kCoinB}}},
         {.confirmed = {kCoinA}},
         {{3, {}}, {4, {kCoinB}}},
         {{3, {}}, {4, {kCoinB}}}},
        {"a confirmed coin leaves every order that holds it",
         CoinMap{{3, {kCoinA, kCoinC}}, {4, {kCoinA}}, {5, {kCoinD}}},
         {.confirmed = {kCoinA, kCoinD}},
         {{3, {kCoinC}}, {4, {}}, {5, {}}},
         {{3, {kCoinC}}, {4, {}}, {5, {}}}},
        {"a coin confirmed elsewhere already",
         CoinMap{{4, {kCoinB}}},
         {.confirmed = {kCoinA}},
         {{4, {kCoinB}}},
         {{4, {kCoinB}}}},
        {"found and confirmed before any save",
         CoinMap{},
         {.added = {{3, {kCoinA}}}, .confirmed = {kCoinA}},
         {{3, {}}},
         {{3, {}}}},
        {"the same coin found twice",
         CoinMap{{3, {kCoinA}}},
         {.added = {{3, {kCoinA}}}},
         {{3, {kCoinA}}},
         {{3, {}}}},
        {"nothing changed", CoinMap{{7, {kCoinC}}}, {}, {{7, {kCoinC}}}, {{7, {kCoinC}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        if (c.file)
            write(dump_coin_map(*c.file));
        auto updated = update_coin_cache(c.changes, path_);
        ASSERT_TRUE(updated.has_value()) << describe(updated.error());
        EXPECT_EQ(*updated, c.theirs);
        EXPECT_EQ(contents(), dump_coin_map(c.expected));
        EXPECT_EQ(files_in_folder(), kCacheFolder);
    }
}

// Against a model of sets: random files and changes of hundreds of coins over a few orders, with
// confirmed coins of the file, of the run and of nowhere, and the run's coins partly in the file.
TEST_F(CoinCacheTest, UpdateAgreesWithAModelOfSets) {
    using Model = std::map<uint64_t, std::set<U256>>;
    std::mt19937 random(7);
    auto pick = [&](const std::vector<U256>& pool) { return pool[random() % pool.size()]; };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<U256> pool;
        for (int i = 0; i < 300; ++i)
            pool.push_back(random_u256());
        Model file, added;
        std::set<U256> confirmed;
        for (int i = 0; i < 200; ++i)
            file[random() % 6].insert(pick(pool));
        for (int i = 0; i < 150; ++i)
            added[random() % 8].insert(pick(pool));
        for (int i = 0; i < 40; ++i)
            confirmed.insert(random() % 4 == 0 ? random_u256() : pick(pool));
        if (round % 5 == 0)
            file[1000];  // an empty order of the file's own

        Model expected = file, theirs = file;
        for (const auto& [order, coins] : added) {
            expected[order].insert(coins.begin(), coins.end());
            theirs[order];
        }
        for (auto& [order, coins] : expected) {
            for (const U256& coin : confirmed)
                coins.erase(coin);
        }
        for (auto& [order, coins] : theirs) {
            for (const U256& coin : confirmed)
                coins.erase(coin);
            if (auto own = added.find(order); own != added.end()) {
                for (const U256& coin : own->second)
                    coins.erase(coin);
            }
        }
        auto as_map = [](const Model& model) {
            CoinMap map;
            for (const auto& [order, coins] : model)
                map[order] = CoinSet(coins.begin(), coins.end());
            return map;
        };
        write(dump_coin_map(as_map(file)));
        CoinChanges changes{.added = as_map(added),
                            .confirmed = CoinSet(confirmed.begin(), confirmed.end())};
        auto updated = update_coin_cache(changes, path_);
        ASSERT_TRUE(updated.has_value()) << describe(updated.error());
        EXPECT_EQ(contents(), dump_coin_map(as_map(expected)));
        EXPECT_EQ(*updated, as_map(theirs));
    }
}

// A file another program wrote: blanks, orders and coins in any sequence, a coin twice. The save
// reads it as the full reader does and writes it back compact and ascending.
TEST_F(CoinCacheTest, UpdateOfAHandWrittenFileWritesItBackCompact) {
    const std::string a = to_hex(kCoinA), b = to_hex(kCoinB), c = to_hex(kCoinC);
    write("{\n  \"9\" : [ \"" + b + "\", \"" + c + "\" ],\n  \"3\": [\"" + a + "\",\"" + c +
          "\",\"" + a + "\"],\r\n\t\"07\": []\n}\n");
    auto updated = update_coin_cache({.added = {{5, {kCoinB}}}, .confirmed = {kCoinA}}, path_);
    ASSERT_TRUE(updated.has_value()) << describe(updated.error());
    EXPECT_EQ(contents(), "{\"3\":[\"" + c + "\"],\"5\":[\"" + b + "\"],\"7\":[],\"9\":[\"" + c +
                              "\",\"" + b + "\"]}");
    EXPECT_EQ(*updated, (CoinMap{{3, {kCoinC}}, {5, {}}, {7, {}}, {9, {kCoinB, kCoinC}}}));
    EXPECT_EQ(files_in_folder(), kCacheFolder);
}

TEST_F(CoinCacheTest, UpdateWaitsForTheFolderLockThenGivesUp) {
    write("{\"3\":[]}");
    {
        auto held = FolderLock::acquire(folder_of(path_));
        ASSERT_TRUE(held.has_value());
        auto updated = update_coin_cache({.added = {{3, {kCoinA}}}}, path_, 30ms);
        ASSERT_FALSE(updated.has_value());
        // The save's own words: the account commands' would send the user to the wrong file.
        EXPECT_EQ(describe(updated.error()), "another tamzo-client run holds the data folder");
        EXPECT_EQ(contents(), "{\"3\":[]}");
    }
    ASSERT_TRUE(update_coin_cache({.added = {{3, {kCoinA}}}}, path_, 30ms).has_value());
    EXPECT_EQ(contents(), dump_coin_map({{3, {kCoinA}}}));
}

TEST_F(CoinCacheTest, FailuresAreReturned) {
    // A folder where the file should be: neither readable as text nor replaceable.
    fs::create_directories(path_);
    EXPECT_FALSE(load_coin_cache(path_).has_value());
    EXPECT_FALSE(save_coin_cache({{1, {kCoinA}}}, path_).has_value());
    // A parent that is a file: the folder cannot be made.
    write("");
    const std::string below_file = path_ + "x/coins.cache";
    std::ofstream(path_ + "x") << "";
    EXPECT_FALSE(save_coin_cache({}, below_file).has_value());
}

// Runs sharing a home save at the same moments, each with coins the others do not know: every
// coin of every save is in the file at the end, and a reader meanwhile always finds a whole one.
TEST_F(CoinCacheTest, ConcurrentUpdatesLoseNothing) {
    constexpr int kWriters = 6;
    constexpr int kSavesEach = 25;
    ASSERT_TRUE(update_coin_cache({.added = {{1, {kCoinA}}}}, path_).has_value());
    std::vector<std::vector<U256>> coins(kWriters);
    for (auto& list : coins) {
        for (int i = 0; i < kSavesEach; ++i)
            list.push_back(random_u256());
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&, t] {
            for (const U256& coin : coins[t]) {
                if (!update_coin_cache({.added = {{static_cast<uint64_t>(t), {coin}}}}, path_))
                    ++failures;
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        auto loaded = load_coin_cache(path_);
        ASSERT_TRUE(loaded.has_value()) << describe(loaded.error());
        ASSERT_TRUE(loaded->at(1).contains(kCoinA));
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    CoinMap expected{{1, {kCoinA}}};
    for (int t = 0; t < kWriters; ++t)
        expected[static_cast<uint64_t>(t)].insert(coins[t].begin(), coins[t].end());
    EXPECT_EQ(load_coin_cache(path_), expected);
    EXPECT_EQ(files_in_folder(), kCacheFolder);
}

}  // namespace
}  // namespace tamzo
