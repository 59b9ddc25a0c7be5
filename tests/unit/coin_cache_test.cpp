#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/coin.hpp"
#include "core/random.hpp"
#include "src/base/files.hpp"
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
    ASSERT_TRUE(map.has_value()) << map.error().describe();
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
    ASSERT_TRUE(loaded.has_value()) << loaded.error().describe();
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

// Large caches are read by a shortcut for the common form; the JSON reader referees it on a table
// of odd texts and on thousands of random edits of a written cache: same map or same error.
TEST(CoinMapReader, ShortcutAgreesWithTheJsonReader) {
    const std::string a = to_hex(kCoinA), b = to_hex(kCoinB);
    std::vector<std::string> texts{
        "{}",
        " {\n} ",
        "{\"3\":[]}",
        "{\"3\":[\"" + a + "\",\"" + b + "\"],\"0\":[]}",
        "{\"3\":[\"" + a + "\"],\"3\":[\"" + b + "\"]}",   // repeated name: the later wins
        "{\"3\":[\"" + a + "\"],\"03\":[\"" + b + "\"]}",  // two names of one order
        "{\"\\u0033\":[\"" + a + "\"]}",                   // an escaped key
        "{\"3\":[\"" + a.substr(0, 63) + "\\u0041\"]}",    // an escaped digit
        "{\"3\":[\"" + a + "xyz\"]}",                      // text after 64 digits is ignored
        "{\"3\":[\"" + a + "\xc3\xa9\"]}",                 // ... even when it is not ASCII
        "{\"3\":[\"+" + a.substr(1) + "\"]}",              // a '+' starts a group
        "{\"3\":[\"" + std::string(64, 'a') + "\"]}",      // lower case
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
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(parse_coin_map(text), parse_coin_map_in_full(text));
    }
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
        EXPECT_FALSE(loaded.error().describe().empty());
        EXPECT_EQ(contents(), text);
        // Nor does a save during a run overwrite it: it is someone's data we cannot read.
        auto updated = update_coin_cache({.added = {{3, {kCoinB}}}}, path_);
        ASSERT_FALSE(updated.has_value());
        EXPECT_EQ(updated.error().describe(), loaded.error().describe());
        EXPECT_EQ(contents(), text);
    }
}

TEST_F(CoinCacheTest, UpdateMergesIntoWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::optional<CoinMap> file;
        CoinChanges changes;
        CoinMap expected;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, {.added = {{5, {kCoinA}}}}, {{5, {kCoinA}}}},
        {"other runs' coins stay",
         CoinMap{{3, {kCoinB}}, {9, {}}},
         {.added = {{3, {kCoinA}}, {4, {kCoinC}}}},
         {{3, {kCoinA, kCoinB}}, {4, {kCoinC}}, {9, {}}}},
        {"a confirmed coin leaves its order, which stays",
         CoinMap{{3, {kCoinA}}, {4, {kCoinB}}},
         {.confirmed = {kCoinA}},
         {{3, {}}, {4, {kCoinB}}}},
        {"a coin confirmed elsewhere already",
         CoinMap{{4, {kCoinB}}},
         {.confirmed = {kCoinA}},
         {{4, {kCoinB}}}},
        {"found and confirmed before any save",
         CoinMap{},
         {.added = {{3, {kCoinA}}}, .confirmed = {kCoinA}},
         {{3, {}}}},
        {"the same coin found twice",
         CoinMap{{3, {kCoinA}}},
         {.added = {{3, {kCoinA}}}},
         {{3, {kCoinA}}}},
        {"nothing changed", CoinMap{{7, {kCoinC}}}, {}, {{7, {kCoinC}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        if (c.file)
            write(dump_coin_map(*c.file));
        auto updated = update_coin_cache(c.changes, path_);
        ASSERT_TRUE(updated.has_value()) << updated.error().describe();
        EXPECT_EQ(*updated, c.expected);
        EXPECT_EQ(contents(), dump_coin_map(c.expected));
        EXPECT_EQ(files_in_folder(), kCacheFolder);
    }
}

TEST_F(CoinCacheTest, UpdateWaitsForTheFolderLockThenGivesUp) {
    write("{\"3\":[]}");
    {
        auto held = FolderLock::acquire(folder_of(path_));
        ASSERT_TRUE(held.has_value());
        auto updated = update_coin_cache({.added = {{3, {kCoinA}}}}, path_, 30ms);
        ASSERT_FALSE(updated.has_value());
        EXPECT_NE(updated.error().describe().find("coin cache"), std::string::npos);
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
        ASSERT_TRUE(loaded.has_value()) << loaded.error().describe();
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
