// The sorted array that holds an order's coins, refereed by std::set.
#include "core/coin_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/coin.hpp"
#include "core/random.hpp"

namespace tamzo {
namespace {

using Model = std::set<U256>;

// ASSERT_EQ leaves only this helper, so a caller that must stop on a mismatch has to ask
// HasFailure() itself. The reverse walk is compared separately because rbegin and rend are
// iterators of their own.
void expect_same(const CoinSet& set, const Model& model) {
    ASSERT_EQ(set.size(), model.size());
    EXPECT_TRUE(std::equal(set.begin(), set.end(), model.begin(), model.end()));
    EXPECT_TRUE(std::equal(set.rbegin(), set.rend(), model.rbegin(), model.rend()));
    EXPECT_EQ(set.empty(), model.empty());
}

// Thousands of random operations on a few dozen coins, so that every operation meets coins
// it holds and coins it does not, at either end and in the middle; runs in any sequence, with
// repeats.
TEST(CoinSet, AgreesWithAModelOfSetsUnderEveryOperation) {
    // The seed is fixed, so the choice of operations and pool positions repeats from run to run;
    // the coins' values come from random_u256.
    std::mt19937 random(3);
    std::vector<U256> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back(random_u256());
    // Draws 0 to `most` coins with replacement, so the list can be empty, unsorted and hold the
    // same coin more than once.
    auto some = [&](size_t most) {
        std::vector<U256> coins(random() % (most + 1));
        for (U256& coin : coins)
            coin = pool[random() % pool.size()];
        return coins;
    };
    // Sorts a copy and keeps repeats, so the *_sorted operations are also given runs such as {a,
    // a, b}.
    auto sorted = [](std::vector<U256> coins) {
        std::sort(coins.begin(), coins.end());
        return coins;
    };
    CoinSet set;
    Model model;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 9) {
            case 0: {
                const U256 coin = pool[random() % pool.size()];
                // When the coin is already held, made is false and the iterator must point to the
                // coin that was there.
                const auto [at, made] = set.insert(coin);
                EXPECT_EQ(made, model.insert(coin).second);
                EXPECT_EQ(*at, coin);
                break;
            }
            case 1: {
                const auto coins = some(12);
                set.insert(coins.begin(), coins.end());
                model.insert(coins.begin(), coins.end());
                break;
            }
            case 2: {
                const auto coins = sorted(some(12));
                set.insert_sorted(coins);
                model.insert(coins.begin(), coins.end());
                break;
            }
            case 3: {
                // Through a projection, as the engine adds its found coins.
                std::vector<std::pair<int, U256>> found;
                for (const U256& coin : sorted(some(8)))
                    found.emplace_back(0, coin);
                set.insert_sorted(found, &std::pair<int, U256>::second);
                for (const auto& [ignored, coin] : found)
                    model.insert(coin);
                break;
            }
            case 4: {
                const U256 coin = pool[random() % pool.size()];
                EXPECT_EQ(set.erase(coin), model.erase(coin));
                break;
            }
            case 5: {
                // An empty set has no index to choose, and random() % 0 would be undefined. The
                // break leaves only the switch, so the comparison after it still runs.
                if (set.empty())
                    break;
                const size_t index = random() % set.size();
                // The returned iterator stands at the coin after the erased one, which has moved
                // into the freed place. Erasing index 2 of 5 gives an iterator at index 2; erasing
                // index 4 gives end(), which is then also at index 4.
                const auto next = set.erase(set.begin() + index);
                model.erase(std::next(model.begin(), static_cast<std::ptrdiff_t>(index)));
                EXPECT_EQ(next - set.begin(), static_cast<std::ptrdiff_t>(index));
                break;
            }
            case 6: {
                const auto coins = sorted(some(12));
                std::vector<U256> told;
                const size_t erased =
                    set.erase_sorted(coins, [&](const U256& coin) { told.push_back(coin); });
                std::vector<U256> expected;
                // Building a Model from the coins drops repeats and walks them in ascending order.
                // The callback must therefore hear of each coin really erased once, in that order:
                // for {a, a, b} with only a held, told is {a} and erased is 1.
                for (const U256& coin : Model(coins.begin(), coins.end())) {
                    if (model.erase(coin) > 0)
                        expected.push_back(coin);
                }
                EXPECT_EQ(told, expected);
                EXPECT_EQ(erased, expected.size());
                break;
            }
            case 7: {
                const auto a = some(15), b = some(15), out = sorted(some(10));
                CoinSet joined = set;  // reuses a set's room, as the engine does
                joined.assign_merged(CoinSet(a.begin(), a.end()), CoinSet(b.begin(), b.end()), out);
                // The result is the union of a and b without the coins in out. Out wins even over
                // a coin that both inputs hold, and it may name coins that neither holds.
                Model expected(a.begin(), a.end());
                expected.insert(b.begin(), b.end());
                for (const U256& coin : out)
                    expected.erase(coin);
                expect_same(joined, expected);
                break;
            }
            default: {
                // Sends the contents through copy, move, shrink and copy assignment, none of which
                // may change them. About one such step in twenty also clears both sides, so the
                // set starts again from empty.
                CoinSet copy(set);
                CoinSet moved(std::move(copy));
                moved.shrink_to_fit();
                set = moved;
                if (random() % 20 == 0) {
                    set.clear();
                    model.clear();
                }
                break;
            }
        }
        expect_same(set, model);
        // A failed ASSERT in expect_same does not end this loop. Without the return, one
        // divergence would be reported again at many later steps.
        if (HasFailure())
            return;
        for (const U256& coin : pool)
            ASSERT_EQ(set.contains(coin), model.contains(coin));
    }
}

// The engine prints a line for each coin it takes out; a print that throws leaves the set whole.
TEST(CoinSet, EraseSortedChangesNothingWhenTheCallbackThrows) {
    std::vector<U256> coins{random_u256(), random_u256(), random_u256(), random_u256()};
    std::sort(coins.begin(), coins.end());
    CoinSet set(coins.begin(), coins.end());
    const std::vector<U256> erased{coins[0], coins[2]};
    size_t told = 0;
    // The callback accepts coins[0] and throws on coins[2]. An erase that removed coins while
    // telling of them would already have lost the first, so the comparison with all four coins
    // would fail.
    EXPECT_THROW(set.erase_sorted(erased,
                                  [&](const U256&) {
                                      if (++told == 2)
                                          throw std::runtime_error("lost output");
                                  }),
                 std::runtime_error);
    EXPECT_TRUE(std::equal(set.begin(), set.end(), coins.begin(), coins.end()));
}

// Callers walk a coin map as they walked a map of sets.
TEST(CoinSet, MapsOfThemAreWalkedAsMapsOfSets) {
    // limbs[0] is the least significant, so low is 1 and high is 2^192. Comparing from limbs[0]
    // upwards would put them in the wrong order.
    const U256 low{{1, 0, 0, 0}}, high{{0, 0, 0, 1}};
    // Order 7 is given unsorted and with a repeat, which the set must sort and reduce to two
    // coins. Order 3 stays in the map as a key with an empty set, but adds nothing to the walk.
    const CoinMap map{{7, {high, low, high}}, {3, {}}};
    std::vector<std::pair<uint64_t, U256>> seen;
    for (const auto& [order, coins] : map) {
        for (const U256& coin : coins)
            seen.emplace_back(order, coin);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, U256>>{{7, low}, {7, high}}));
    EXPECT_EQ(map.at(7).size(), 2u);
    EXPECT_TRUE(map.at(3).empty());
    EXPECT_EQ(map.at(7), (CoinSet{low, high}));
    EXPECT_NE(map.at(7), (CoinSet{low}));
}

}  // namespace
}  // namespace tamzo
