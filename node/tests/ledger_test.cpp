/*
 * Checks which transaction groups the ledger accepts and what the book holds afterwards: new
 * coins, transfers, burning, splitting and merging. Coins get on the book either through
 * bring_in(), which applies a real mining group, or through give(), which restores a record
 * directly. Refusals go through expect_refused(), which also compares the whole book before and
 * after. The counter runs through all of it: a transfer is signed for the coin's current counter,
 * and acceptance raises that counter by one.
 */
#include "node/ledger.hpp"

#include <gtest/gtest.h>

#include "ledger_helpers.hpp"

namespace tamzo::node {
namespace {

using test::mine;
using test::sign;
using test::wallet;

// mine() counts through candidates until one reaches this order, so raising it can only lengthen
// the searches.
constexpr uint64_t kMinOrder = 4;

// GoogleTest builds a new fixture for each test, so no book carries over. The wallets are the same
// in every run because their keys follow from the seed: seed 1 gives 1 * 7919 + 3 = 7922.
class LedgerTest : public ::testing::Test {
  protected:
    Ledger ledger{kMinOrder};
    test::Wallet miner = wallet(1);
    test::Wallet alice = wallet(2);
    test::Wallet bob = wallet(3);

    // What mining submits: a new coin to the receiver and a new fee coin burned.
    U256 bring_in(const test::Wallet& by, const U256& receiver, uint64_t stream) {
        const U256 coin = mine(by, kMinOrder, stream);
        // The offset gives the fee a stream of its own, so it differs from the coin. Two calls for
        // one wallet must not use streams exactly 1000 apart, or the fee of one would be the coin
        // of the other.
        const U256 fee = mine(by, kMinOrder, stream + 1000);
        // Both are signed for counter 0, as neither is on the book yet. The returned coin then
        // stands at counter 1, which its next transfer must be signed for.
        const Transaction group[] = {sign(by, coin, receiver, 0), sign(by, fee, kFeeAddress, 0)};
        EXPECT_TRUE(ledger.apply(group).has_value());
        return coin;
    }

    // Puts a coin of a chosen order on the book directly; the book's order is what counts.
    U256 give(const test::Wallet& owner, uint64_t order, uint64_t tag) {
        // The tag alone makes the number unique, so it must differ between calls within a test.
        const U256 coin{{tag, 0xC0FFEE, 0, 0}};
        // Counter 0 means that the first transfer of such a coin is signed for 0, while a coin
        // from bring_in() needs 1.
        ledger.restore(coin, CoinRecord{.owner = owner.address, .order = order, .counter = 0});
        return coin;
    }

    void expect_refused(std::span<const Transaction> group, const std::string& reason_part) {
        // A copy, not a reference, so that it still shows the old book after apply().
        const auto before = ledger.records();
        auto outcome = ledger.apply(group);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(outcome.has_value());
        EXPECT_NE(outcome.error().find(reason_part), std::string::npos) << outcome.error();
        // The server ends a refusal with a newline of its own, so a newline within the reason
        // would break the one-line answer.
        EXPECT_EQ(outcome.error().find('\n'), std::string::npos);
        EXPECT_EQ(ledger.records(), before) << "a refused group changed the ledger";
    }
};

TEST_F(LedgerTest, MinedCoinAndFeeEnterTheLedger) {
    const U256 coin = mine(miner, kMinOrder, 0);
    const U256 fee = mine(miner, kMinOrder, 1);
    const Transaction group[] = {sign(miner, coin, alice.address, 0),
                                 sign(miner, fee, kFeeAddress, 0)};
    ASSERT_TRUE(ledger.apply(group).has_value());

    // The order is the coin's order for the wallet that mined it, kept when the coin moves.
    const uint64_t order = coin_order(coin, miner.address);
    // Signed for counter 0, the coin is recorded with 1 after its first transfer.
    EXPECT_EQ(ledger.find(coin), (CoinRecord{alice.address, order, 1}));
    EXPECT_EQ(ledger.find(fee), (CoinRecord{kFeeAddress, coin_order(fee, miner.address), 1}));
    EXPECT_EQ(ledger.coins_of(alice.address), (CoinMap{{order, {coin}}}));
    // The miner signed for both coins but keeps neither: one went to alice, the other was burned.
    EXPECT_TRUE(ledger.coins_of(miner.address).empty());
}

TEST_F(LedgerTest, NewCoinsAreRefusedWithoutEveryCondition) {
    const U256 coin = mine(miner, kMinOrder, 0);
    const U256 fee = mine(miner, kMinOrder, 1);
    // A coin in the miner's range with an order from 0 to 3, just short of the minimum in one
    // respect only.
    const U256 low = test::find_coin(miner, [](uint64_t order) { return order < kMinOrder; });
    // Found in alice's range but signed by the miner below, so key and range do not match.
    const U256 alices = mine(alice, kMinOrder, 2);
    Transaction bad_signature = sign(miner, coin, alice.address, 0);
    bad_signature.sign_r = from_u64(2);  // no curve point has y = 2

    struct Case {
        const char* name;
        std::vector<Transaction> group;
        const char* reason;
    };
    // The rows vary the accepted pair of the previous test, coin to alice and fee burned, so that
    // the expected reason can be put down to the one thing changed. The reason is only a part of
    // the message, which leaves the wording around it free.
    const Case cases[] = {
        {"no fee burned", {sign(miner, coin, alice.address, 0)}, "fee"},
        {"fee coin moved instead of burned",
         {sign(miner, coin, alice.address, 0), sign(miner, fee, bob.address, 0)},
         "fee"},
        {"coin below the minimum order",
         {sign(miner, low, alice.address, 0), sign(miner, fee, kFeeAddress, 0)},
         "below the minimum"},
        {"fee below the minimum order",
         {sign(miner, coin, alice.address, 0), sign(miner, low, kFeeAddress, 0)},
         "below the minimum"},
        {"coin of another wallet's range",
         {sign(miner, alices, alice.address, 0), sign(miner, fee, kFeeAddress, 0)},
         "outside"},
        {"first transfer signed for counter 1",
         {sign(miner, coin, alice.address, 1), sign(miner, fee, kFeeAddress, 0)},
         "outside"},
        {"unreadable signature", {bad_signature, sign(miner, fee, kFeeAddress, 0)}, "signature"},
        {"same coin twice",
         {sign(miner, coin, alice.address, 0), sign(miner, coin, kFeeAddress, 0)},
         "twice"},
        {"empty group", {}, "empty"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, which would otherwise point only into the shared helper.
        SCOPED_TRACE(c.name);
        expect_refused(c.group, c.reason);
    }
}

TEST_F(LedgerTest, TransfersNeedTheOwnersKeyAndTheCurrentCounter) {
    // Mining has used up counter 0, so alice's first own transfer is signed for 1.
    const U256 coin = bring_in(miner, alice.address, 0);
    const Transaction to_bob = sign(alice, coin, bob.address, 1);

    // The counter is right and only the key is wrong: having mined the coin gives no right to it
    // once alice owns it.
    const Transaction miners_claim[] = {sign(miner, coin, bob.address, 1)};
    expect_refused(miners_claim, "wrong key or counter");
    // Here the key is right and the counter is one behind.
    const Transaction stale[] = {sign(alice, coin, bob.address, 0)};
    expect_refused(stale, "wrong key or counter");

    // The two refusals above left the coin at counter 1, so this transfer still fits.
    ASSERT_TRUE(ledger.apply(std::span(&to_bob, 1)).has_value());
    EXPECT_EQ(ledger.find(coin)->owner, bob.address);
    EXPECT_EQ(ledger.find(coin)->counter, 2u);
    EXPECT_TRUE(ledger.coins_of(alice.address).empty());
    EXPECT_EQ(ledger.coins_of(bob.address).size(), 1u);

    // The same signed transfer cannot be played again.
    expect_refused(std::span(&to_bob, 1), "wrong key or counter");
    const Transaction back[] = {sign(bob, coin, alice.address, 2)};
    ASSERT_TRUE(ledger.apply(back).has_value());
    // Three transfers have brought the counter to 3, yet the order is still the one for the miner,
    // who is neither the sender nor the receiver here.
    EXPECT_EQ(ledger.find(coin), (CoinRecord{alice.address, coin_order(coin, miner.address), 3}));
}

TEST_F(LedgerTest, PlainTransfersNeedNoFeeButMayCarryOne) {
    const U256 first = give(alice, 9, 1);
    const U256 second = give(alice, 8, 2);
    // Order 2 is below kMinOrder, yet it is accepted as a fee: the minimum holds for coins
    // entering the book, not for those already on it.
    const U256 fee = give(alice, 2, 3);
    const Transaction plain[] = {sign(alice, first, bob.address, 0)};
    ASSERT_TRUE(ledger.apply(plain).has_value());
    const Transaction with_fee[] = {sign(alice, second, bob.address, 0),
                                    sign(alice, fee, kFeeAddress, 0)};
    ASSERT_TRUE(ledger.apply(with_fee).has_value());
    EXPECT_EQ(ledger.coins_of(bob.address), (CoinMap{{9, {first}}, {8, {second}}}));
    EXPECT_TRUE(ledger.coins_of(alice.address).empty());
}

TEST_F(LedgerTest, SpentCoinsNeverMoveAgain) {
    const U256 coin = give(alice, 9, 1);
    const Transaction burn[] = {sign(alice, coin, kFeeAddress, 0)};
    ASSERT_TRUE(ledger.apply(burn).has_value());
    // A burned coin stays on the book under the fee address, with its order kept and its counter
    // raised.
    EXPECT_EQ(ledger.find(coin), (CoinRecord{kFeeAddress, 9, 1}));
    EXPECT_TRUE(ledger.coins_of(alice.address).empty());
    // Nobody holds the key of address 0, but a forged signature could extract to anything the
    // book would compare with; the coin is refused before any key is compared.
    const Transaction again[] = {sign(alice, coin, bob.address, 1)};
    // The transfer is signed for the coin's current counter, 1, so a stale counter cannot be what
    // refuses it.
    expect_refused(again, "spent");
}

TEST_F(LedgerTest, OneBadTransferRefusesTheWholeGroup) {
    // The first transfer is valid by itself and comes first, so a ledger that applied transfers
    // one by one would already have moved it when the second one fails.
    const U256 good = give(alice, 9, 1);
    const U256 other = give(bob, 9, 2);
    const Transaction group[] = {sign(alice, good, bob.address, 0),
                                 sign(alice, other, alice.address, 0)};
    expect_refused(group, "wrong key");
    EXPECT_EQ(ledger.find(good)->owner, alice.address);
}

TEST_F(LedgerTest, OversizedGroupsAreRefusedUnread) {
    std::vector<Transaction> group;
    // The <= makes one transfer too many: 65 for a limit of 64. Their signatures are blank, so
    // getting the size message shows that the size is checked before the signatures.
    for (uint64_t i = 0; i <= kMaxGroup; ++i) {
        group.push_back(Transaction{.coin = from_u64(i), .addr = {}, .sign_r = {}, .sign_s = {}});
    }
    expect_refused(group, "more than 64");
}

TEST_F(LedgerTest, SplitGivesTwoCoinsOfTheNextLowerOrder) {
    const U256 coin = give(alice, 12, 1);
    const U256 fee = give(alice, 3, 2);
    const Transaction group[] = {sign(alice, coin, kSplitAddress, 0),
                                 sign(alice, fee, kFeeAddress, 0)};
    ASSERT_TRUE(ledger.apply(group).has_value());
    const U256 left = split_child(coin, 0);
    const U256 right = split_child(coin, 1);
    EXPECT_NE(left, right);
    // One coin of order 12 becomes two of order 11, both owned by the wallet that signed the
    // split, not by the split address.
    EXPECT_EQ(ledger.coins_of(alice.address), (CoinMap{{11, {left, right}}}));
    // The split coin is not removed: it stays recorded under the split address, which marks it as
    // used.
    EXPECT_EQ(ledger.find(coin), (CoinRecord{kSplitAddress, 12, 1}));
    EXPECT_EQ(ledger.find(left), (CoinRecord{alice.address, 11, 0}));

    // The halves are ordinary coins: first transfer signed for counter 0.
    const Transaction pass_on[] = {sign(alice, left, bob.address, 0)};
    ASSERT_TRUE(ledger.apply(pass_on).has_value());
    EXPECT_EQ(ledger.coins_of(bob.address), (CoinMap{{11, {left}}}));

    // Order 0 has no next lower order, and subtracting one would wrap the unsigned value to its
    // maximum.
    const U256 tiny = give(alice, 0, 3);
    const Transaction split_tiny[] = {sign(alice, tiny, kSplitAddress, 0)};
    expect_refused(split_tiny, "cannot be split");
}

TEST_F(LedgerTest, MergeTurnsThreeBalancedCoinsIntoOne) {
    // With an order worth two of the next lower one, as in a split, 18 + 18 makes a 19, and two
    // 19s make one 20.
    const U256 high = give(alice, 19, 1);
    const U256 low1 = give(alice, 18, 2);
    const U256 low2 = give(alice, 18, 3);
    const U256 fee = give(alice, 5, 4);
    // Group order of the coins does not matter to the balance.
    const Transaction group[] = {
        sign(alice, low1, kMergeAddress, 0), sign(alice, high, kMergeAddress, 0),
        sign(alice, low2, kMergeAddress, 0), sign(alice, fee, kFeeAddress, 0)};
    ASSERT_TRUE(ledger.apply(group).has_value());
    // The parts are named here with the high coin first, although the group lists it second: the
    // merged number does not follow the order of the group.
    const U256 merged = merged_coin(high, low1, low2);
    EXPECT_EQ(ledger.coins_of(alice.address), (CoinMap{{20, {merged}}}));
    // The merged coin is new to the book and starts at counter 0, like the halves of a split.
    EXPECT_EQ(ledger.find(merged), (CoinRecord{alice.address, 20, 0}));
    for (const U256& part : {high, low1, low2})
        EXPECT_EQ(ledger.find(part)->owner, kMergeAddress);
}

TEST_F(LedgerTest, UnbalancedMergesAreRefused) {
    const U256 a19 = give(alice, 19, 1);
    const U256 b19 = give(alice, 19, 2);
    const U256 a18 = give(alice, 18, 3);
    const U256 b18 = give(alice, 18, 4);
    const U256 c18 = give(alice, 18, 5);
    const U256 bobs18 = give(bob, 18, 6);
    // Counter 0 fits because the coins come from give() and refused groups never raise it, so the
    // rows can share coins.
    auto merge = [](const test::Wallet& w, const U256& coin) {
        return sign(w, coin, kMergeAddress, 0);
    };
    struct Case {
        const char* name;
        std::vector<Transaction> group;
    };
    // Only 19 + 18 + 18 balances. The last row has exactly those orders, so the second owner is
    // the only thing wrong with it.
    const Case cases[] = {
        {"two high coins", {merge(alice, a19), merge(alice, b19), merge(alice, a18)}},
        {"three equal coins", {merge(alice, a18), merge(alice, b18), merge(alice, c18)}},
        {"only two coins", {merge(alice, a19), merge(alice, a18)}},
        {"four coins",
         {merge(alice, a19), merge(alice, a18), merge(alice, b18), merge(alice, c18)}},
        // The parts of one merge must all belong to the one who gets the merged coin.
        {"parts of two owners", {merge(alice, a19), merge(alice, a18), merge(bob, bobs18)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.group, "unbalanced merge");
    }
}

}  // namespace
}  // namespace tamzo::node
