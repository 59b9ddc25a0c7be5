/*
 * Checks the hashing of lists of 256-bit values in three ways: against stored vectors, against
 * digests written out below, and by comparing one route with another. A Hasher fed value by value
 * must agree with hash_values on the whole list, and transaction_message must equal hash_values
 * over its two values and the counter. A last test checks that the random source varies between
 * draws.
 */
#include "core/hash.hpp"

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "vectors.hpp"

namespace tamzo {
namespace {

using test::hex;

TEST(Hash, Vectors) {
    for (const auto& record : test::load_vectors("hash.json")) {
        const auto& in = record["input"];
        SCOPED_TRACE(record["case"].get<std::string>());
        if (in["op"] == "hash_values") {
            std::vector<U256> values;
            for (const auto& v : in["values"])
                values.push_back(hex(v));
            EXPECT_EQ(to_hex(hash_values(values)), record["expected"]["hash"]);
        } else {
            // Any op other than hash_values lands here, so a new kind of record needs its own
            // branch.
            EXPECT_EQ(to_hex(transaction_message(hex(in["coin"]), hex(in["addr"]),
                                                 in["counter"].get<uint64_t>())),
                      record["expected"]["message"]);
        }
    }
}

TEST(Hash, KnownValues) {
    EXPECT_EQ(to_hex(hash_values({})),
              "4A43F8804B0AD882FA493BE44DFF80F562D661A05647C15166D71EBFF8C6FFA7");
    const U256 one_two[] = {from_u64(1), from_u64(2)};
    const U256 two_one[] = {from_u64(2), from_u64(1)};
    EXPECT_EQ(to_hex(hash_values(one_two)),
              "86F56BD3BBF71B447467D6BF7EEEAAB6F8D9354AF5375ABEDE756C8768D06D6C");
    EXPECT_NE(hash_values(one_two), hash_values(two_one));
    // A single zero counts as a value: its digest differs from that of the empty list above.
    const U256 zero[] = {U256{}};
    EXPECT_EQ(to_hex(hash_values(zero)),
              "4E9E3BED9971DB8147A0B2A59BB4B4186FD8F9CA9BC70840D94DB40C9791629E");
}

TEST(Hash, IncrementalEqualsOneShotAndHasherIsReusable) {
    std::vector<U256> values;
    for (int i = 0; i < 7; ++i)
        values.push_back(random_u256());
    Hasher hasher;
    for (const U256& v : values)
        hasher.update(v);
    EXPECT_EQ(hasher.finish(), hash_values(values));
    // finish() starts a fresh sequence.
    hasher.update(values[0]);
    EXPECT_EQ(hasher.finish(), hash_values(std::span(values).first(1)));
    EXPECT_EQ(transaction_message(values[0], values[1], 42),
              hash_values(std::vector<U256>{values[0], values[1], from_u64(42)}));
}

TEST(Random, DrawsDiffer) {
    // Two equal draws of this size are too unlikely to happen by chance, so equality means a stuck
    // source.
    EXPECT_NE(random_u256(), random_u256());
    EXPECT_NE(random_bytes16(), random_bytes16());
}

}  // namespace
}  // namespace tamzo
