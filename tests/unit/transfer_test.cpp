/*
 * Checks how coin moves are planned, signed, drawn from a map and written as JSON text. Plans are
 * compared as whole lists of order and address pairs, so the sequence of steps counts as much as
 * their content. Keys, coins and addresses are random in the signing and taking tests, which
 * therefore compare the results of calls with each other. The text form is held to stored vectors,
 * and hand-made broken texts try the reader.
 */
#include "core/transfer.hpp"

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "core/schema.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

TEST(Transactions, PlansPutTheFeeLastAndUseTheReservedAddresses) {
    const U256 receiver = random_u256();
    EXPECT_EQ(send_plan(7, receiver, std::nullopt), (Plan{{7, receiver}}));
    // The fee may have the same order as the coin sent. It stays an entry of its own, so this plan
    // needs two coins of order 7.
    EXPECT_EQ(send_plan(7, receiver, 7), (Plan{{7, receiver}, {7, from_u64(0)}}));
    EXPECT_EQ(split_plan(10, std::nullopt), (Plan{{10, from_u64(1)}}));
    // Order 0 is a real fee. Only nullopt leaves the fee entry out, so testing the fee's value for
    // zero would break this case.
    EXPECT_EQ(split_plan(10, 0), (Plan{{10, from_u64(1)}, {0, from_u64(0)}}));
    // Merging into order 20 takes one coin of order 19 and two of order 18, all sent to address 2,
    // before the fee of order 3.
    EXPECT_EQ(merge_plan(20, 3),
              (Plan{{19, from_u64(2)}, {18, from_u64(2)}, {18, from_u64(2)}, {3, from_u64(0)}}));
    // A1 and A2 wrap around to orders no coin has.
    EXPECT_EQ(merge_plan(0, std::nullopt), (Plan{{UINT64_MAX, from_u64(2)},
                                                 {UINT64_MAX - 1, from_u64(2)},
                                                 {UINT64_MAX - 1, from_u64(2)}}));
    // For order 1 only the second subtraction wraps: 1 - 1 is 0, while 1 - 2 gives UINT64_MAX in
    // the entries at index 1 and 2.
    EXPECT_EQ(merge_plan(1, std::nullopt)[2].order, UINT64_MAX);
}

TEST(Transactions, ReservedAddressesAreExactlyZeroOneAndTwo) {
    EXPECT_TRUE(is_reserved(kFeeAddress));
    EXPECT_TRUE(is_reserved(kSplitAddress));
    EXPECT_TRUE(is_reserved(kMergeAddress));
    EXPECT_FALSE(is_reserved(from_u64(3)));
    // The first limb here is 0, and 1 in the next line, as in a reserved address, but another limb
    // is not zero. All limbs have to be compared.
    EXPECT_FALSE(is_reserved(U256{{0, 0, 0, 1}}));
    EXPECT_FALSE(is_reserved(U256{{1, 1, 0, 0}}));
}

// The client signs and the node reads the signer back: both sides must agree on the message.
TEST(Transactions, TheSignerComesBackOnlyForTheSignedCounter) {
    const U256 key = random_private_key();
    const U256 coin = random_u256();
    const U256 addr = random_u256();
    auto first = sign_transaction(coin, addr, 5, key);
    auto second = sign_transaction(coin, addr, 5, key);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->coin, coin);
    EXPECT_EQ(first->addr, addr);
    EXPECT_NE(first->sign_r, second->sign_r);  // a fresh nonce each time
    for (const Transaction& t : {*first, *second}) {
        EXPECT_EQ(transfer_signer(t, 5), get_public(key));
        // The counter is passed beside the transaction, not held in it. The check asks only for a
        // result other than the key's, since a wrong counter need not make the recovery itself
        // fail.
        EXPECT_NE(transfer_signer(t, 6), get_public(key));
        Transaction redirected = t;
        // The address is part of what was signed, so changing it afterwards must lose the signer
        // even though the counter is right.
        redirected.addr = random_u256();
        EXPECT_NE(transfer_signer(redirected, 5), get_public(key));
    }
}

TEST(Transactions, EachTakeIsADifferentCoinOfItsOrderUntilTheOrderRunsOut) {
    const CoinSet three{random_u256(), random_u256(), random_u256()};
    const U256 high = random_u256();
    CoinMap coins{{18, three}, {19, {high}}, {4, {}}};
    EXPECT_EQ(take_coin(coins, 19), high);
    CoinSet taken;
    // Each take must also remove the coin. If one came twice, the set would hold fewer than three
    // and differ from the original.
    for (int i = 0; i < 3; ++i)
        taken.insert(take_coin(coins, 18).value());
    EXPECT_EQ(taken, three);
    // An order taken empty, one that was empty and one the map lacks are all out of coins.
    for (uint64_t order : {18, 19, 4, 5}) {
        auto none = take_coin(coins, order);
        ASSERT_FALSE(none.has_value()) << order;
        EXPECT_EQ(none.error().kind, FailureKind::NotEnoughCoins);
        EXPECT_EQ(none.error().detail, std::to_string(order));
    }
}

// The independent texts: the client's writer must produce them and the node's reader must read
// them back field by field, so a group always survives the trip between the two programs.
TEST(Transactions, WireFormVectorsWriteAndReadBack) {
    for (const auto& record : test::load_vectors("json_formats.json", "dump_transactions")) {
        SCOPED_TRACE(record["case"].get<std::string>());
        std::vector<Transaction> group;
        for (const auto& t : record["input"]["group"]) {
            // The values go in by position, so their order here must stay that of the fields in
            // Transaction.
            group.push_back({hex(t["coin"]), hex(t["addr"]), hex(t["sign_r"]), hex(t["sign_s"])});
        }
        const std::string text = record["expected"]["text"];
        EXPECT_EQ(dump_transactions(group), text);
        auto back = parse_transactions(text);
        ASSERT_TRUE(back.has_value()) << back.error().detail;
        EXPECT_EQ(*back, group);
    }
}

TEST(Transactions, ReaderRefusesMalformedGroups) {
    const std::string h(64, 'A');
    const std::string tx = R"({"coin":")" + h + R"(","addr":")" + h + R"(","sign_r":")" + h +
                           R"(","sign_s":")" + h + R"("})";
    // A good group with a line feed after it is accepted first; otherwise a reader that refused
    // everything would pass this test.
    EXPECT_TRUE(parse_transactions("[" + tx + "," + tx + "]\n").has_value());
    // In turn: no text, an object, a transaction without its array, a second value after the
    // array, an element that is no object, a missing sign_s, an address of 63 digits, and an
    // address that is a number.
    const std::string bad[] = {
        "",
        "{}",
        tx,
        "[" + tx + "] []",
        "[1]",
        R"([{"coin":")" + h + R"(","addr":")" + h + R"(","sign_r":")" + h + R"("}])",
        R"([{"coin":")" + h + R"(","addr":")" + h.substr(1) + R"(","sign_r":")" + h +
            R"(","sign_s":")" + h + R"("}])",
        R"([{"coin":")" + h + R"(","addr":5,"sign_r":")" + h + R"(","sign_s":")" + h + R"("}])",
    };
    for (const std::string& text : bad) {
        EXPECT_FALSE(parse_transactions(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace tamzo
