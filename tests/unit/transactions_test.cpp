/*
 * Checks how a wallet command becomes a group of signed transactions. A plan is a list of order
 * and address pairs; build_transactions takes a coin from the coin map for each pair, gets that
 * coin's counter from a node and signs with it. A scripted node answers through info_reply, and
 * asked_coin reads the coin back out of a recorded request. The build result has two layers: an
 * error when a coin is lacking, and an empty optional when no node answers.
 */
#include "src/commands/transactions.hpp"

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "core/schema.hpp"
#include "raw_node.hpp"

namespace tamzo {
namespace {

TEST(Transactions, PlansPutTheFeeLastAndUseTheReservedAddresses) {
    const U256 receiver = random_u256();
    EXPECT_EQ(send_plan(7, receiver, std::nullopt), (Plan{{7, receiver}}));
    EXPECT_EQ(send_plan(7, receiver, 7), (Plan{{7, receiver}, {7, from_u64(0)}}));
    EXPECT_EQ(split_plan(10, std::nullopt), (Plan{{10, from_u64(1)}}));
    EXPECT_EQ(split_plan(10, 0), (Plan{{10, from_u64(1)}, {0, from_u64(0)}}));
    // For order 20 the inputs are of order 20 - 1, 20 - 2 and 20 - 2, and the fee of order 3
    // follows them.
    EXPECT_EQ(merge_plan(20, 3),
              (Plan{{19, from_u64(2)}, {18, from_u64(2)}, {18, from_u64(2)}, {3, from_u64(0)}}));
    // A1 and A2 wrap around to orders no coin has.
    EXPECT_EQ(merge_plan(0, std::nullopt), (Plan{{UINT64_MAX, from_u64(2)},
                                                 {UINT64_MAX - 1, from_u64(2)},
                                                 {UINT64_MAX - 1, from_u64(2)}}));
    // Here just the two smaller inputs wrap: 1 - 1 is 0, but 1 - 2 is UINT64_MAX.
    EXPECT_EQ(merge_plan(1, std::nullopt)[2].order, UINT64_MAX);
}

TEST(Transactions, SignatureRecoversTheSendersPublicKeyAndCoversTheCounter) {
    const U256 key = random_private_key();
    const U256 coin = random_u256();
    const U256 addr = random_u256();
    auto first = sign_transaction(coin, addr, 5, key);
    auto second = sign_transaction(coin, addr, 5, key);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->coin, coin);
    EXPECT_EQ(first->addr, addr);
    EXPECT_NE(first->sign_r, second->sign_r);  // a fresh nonce each time
    for (const auto& t : {*first, *second}) {
        EXPECT_EQ(extract_public(transaction_message(coin, addr, 5), {t.sign_r, t.sign_s}),
                  get_public(key));
        // The signature was made over counter 5, so reading it against the message for counter 6
        // must lead to another key.
        EXPECT_NE(extract_public(transaction_message(coin, addr, 6), {t.sign_r, t.sign_s}),
                  get_public(key));
    }
}

// A node that reports counter 7 for every coin and records which coins were asked for.
std::string info_reply(const std::string&) {
    const std::string owner(64, 'A');
    return test::reply(200, "{\"owner\":\"" + owner + "\",\"order\":1,\"counter\":7}");
}

std::string asked_coin(const std::string& request) {
    const size_t at = request.find("coin=");
    return request.substr(at + 5, 64);
}

TEST(Transactions, BuildTakesADifferentCoinForEveryEntryAndSignsTheReportedCounter) {
    const U256 key = random_private_key();
    const std::set<U256> three{random_u256(), random_u256(), random_u256()};
    test::RawNode node(info_reply);
    // Order 18 holds exactly what the plan uses up: two coins for the merge and one for the fee.
    const CoinMap coins{{18, three}, {19, {random_u256()}}};
    // The first address does not answer, so the counters have to come from the second.
    auto group = build_transactions(merge_plan(20, 18), key, coins, {test::dead_url(), node.url()});
    ASSERT_TRUE(group.has_value() && group->has_value());
    ASSERT_EQ((*group)->size(), 4u);
    std::set<U256> used;
    for (size_t i = 0; i < 4; ++i) {
        const Transaction& t = (**group)[i];
        EXPECT_EQ(t.addr, from_u64(i < 3 ? 2 : 0));
        if (i == 0) {
            EXPECT_EQ(t.coin, *coins.at(19).begin());
        } else {
            EXPECT_TRUE(three.contains(t.coin));
        }
        used.insert(t.coin);
        EXPECT_EQ(extract_public(transaction_message(t.coin, t.addr, 7), {t.sign_r, t.sign_s}),
                  get_public(key));
        // Requests arrive in plan order, so request i must name the coin of entry i.
        EXPECT_EQ(asked_coin(node.requests()[i]), to_hex(t.coin));
    }
    EXPECT_EQ(used.size(), 4u);
}

TEST(Transactions, BuildFailsForAMissingCoinAndGivesNothingWhenNoNodeAnswers) {
    const U256 key = random_private_key();
    test::RawNode node(info_reply);
    const CoinMap one_of_order_3{{3, {random_u256()}}};
    // The send takes the one coin of order 3, which leaves none for the fee of the same order.
    EXPECT_FALSE(
        build_transactions(send_plan(3, U256{}, 3), key, one_of_order_3, {node.url()}).has_value());
    EXPECT_FALSE(build_transactions(merge_plan(20, std::nullopt), key,
                                    {{19, {random_u256()}}, {18, {random_u256()}}}, {node.url()})
                     .has_value());
    // With no node listed, the error has to come from the empty coin set and not from an
    // unanswered request.
    EXPECT_FALSE(build_transactions(split_plan(4, std::nullopt), key, {{4, {}}}, {}).has_value());
    EXPECT_FALSE(
        build_transactions(split_plan(5, std::nullopt), key, one_of_order_3, {}).has_value());
    // The coin exists here, so the outer value is present and just the inner optional is empty.
    auto unanswered = build_transactions(send_plan(3, U256{}, std::nullopt), key, one_of_order_3,
                                         {test::dead_url()});
    ASSERT_TRUE(unanswered.has_value());
    EXPECT_FALSE(unanswered->has_value());
}

}  // namespace
}  // namespace tamzo
