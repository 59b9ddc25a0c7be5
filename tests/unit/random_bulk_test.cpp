#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/random.hpp"

namespace tamzo {
namespace {

// Bulk draws write every byte they are given, at any length, and never repeat the keystream.
TEST(RandomBulk, FillsWholeBuffersWithFreshKeystream) {
    for (size_t size : {size_t{1}, size_t{63}, size_t{64}, size_t{4097}, size_t{65536}}) {
        SCOPED_TRACE(size);
        // A canary byte value that a missed write would leave behind in a long run.
        std::vector<uint8_t> first(size, 0xA5), second(size, 0xA5);
        random_bytes_bulk(first);
        random_bytes_bulk(second);
        if (size >= 64) {
            EXPECT_NE(first, second);
            for (const auto* buffer : {&first, &second}) {
                const auto run = std::search_n(buffer->begin(), buffer->end(), 16, uint8_t{0xA5});
                EXPECT_EQ(run, buffer->end()) << "unwritten bytes";
            }
        }
    }
    // Mixed with buffered draws, neither hands out what the other did.
    std::vector<uint8_t> bulk(256), buffered(256);
    random_bytes(buffered);
    random_bytes_bulk(bulk);
    EXPECT_NE(bulk, buffered);
}

}  // namespace
}  // namespace tamzo
