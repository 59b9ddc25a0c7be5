/*
 * Round-trip tests for the node's JSON texts and for the ledger file. The fixture gives a test its
 * own folder under the system's temporary directory, and the tests pass ledgers through
 * save_ledger and load_ledger there. They pin the difference between a missing file, which loads
 * as empty, and a malformed one, which is an error.
 */
#include "node/wire.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "node/state_file.hpp"

namespace tamzo::node {
namespace {

TEST(Wire, CoinInfoAndErrorTexts) {
    const CoinRecord record{.owner = from_u64(10), .order = 21, .counter = 3};
    EXPECT_EQ(dump_coin_info(record),
              R"({"owner":")" + to_hex(from_u64(10)) + R"(","order":21,"counter":3})");
    auto back = parse_coin_info(dump_coin_info(record));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->owner, record.owner);
    EXPECT_EQ(back->order, 21u);
    EXPECT_EQ(back->counter, 3u);
    EXPECT_EQ(dump_error("unknown coin"), R"({"error":"unknown coin"})");
}

class StateFile : public ::testing::Test {
  protected:
    // The test's name is part of the path, so tests of this fixture don't share a folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("tamzo-node-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Built from folder, so it must stay declared after it.
    std::filesystem::path file = folder / "ledger.json";

    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Extreme values: four different words in one coin, a zero owner and the largest 64-bit
    // counter, 18446744073709551615.
    static Ledger sample() {
        Ledger ledger(7);
        ledger.restore(from_u64(5), {.owner = from_u64(9), .order = 20, .counter = 0});
        ledger.restore(U256{{1, 2, 3, 4}}, {.owner = from_u64(0), .order = 256, .counter = ~0ull});
        return ledger;
    }
};

TEST_F(StateFile, SavedLedgerLoadsAsItWas) {
    ASSERT_TRUE(save_ledger(file, sample()).has_value());
    auto loaded = load_ledger(file, 7);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->records(), sample().records());
    EXPECT_EQ(loaded->min_order(), 7u);
    // Saving replaces the file whole and leaves no temporary behind.
    ASSERT_TRUE(save_ledger(file, Ledger(7)).has_value());
    EXPECT_TRUE(load_ledger(file, 7)->records().empty());
    // Counts the folder's entries: ledger.json alone makes 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(StateFile, MissingFileIsAnEmptyLedger) {
    auto loaded = load_ledger(folder / "none.json", 16);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->records().empty());
}

TEST_F(StateFile, UnreadableFileIsAnErrorAndStaysUntouched) {
    const std::string h = to_hex(from_u64(1));
    // In order: no JSON at all, not an object, coins not an array, a negative order, and one coin
    // recorded twice.
    const std::string bad[] = {
        "",
        "[]",
        R"({"coins":{}})",
        R"({"coins":[{"coin":")" + h + R"(","owner":")" + h + R"(","order":-1,"counter":0}]})",
        R"({"coins":[{"coin":")" + h + R"(","owner":")" + h + R"(","order":1,"counter":0},)" +
            R"({"coin":")" + h + R"(","owner":")" + h + R"(","order":2,"counter":0}]})",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // load_ledger reads it.
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(load_ledger(file, 16).has_value());
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

TEST_F(StateFile, SaveIntoAMissingFolderFails) {
    EXPECT_FALSE(save_ledger(folder / "absent" / "ledger.json", sample()).has_value());
}

}  // namespace
}  // namespace tamzo::node
