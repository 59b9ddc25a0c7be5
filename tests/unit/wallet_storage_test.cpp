// The record's wallets held as numbers: canonical addresses and keys as U256, every other text
// kept as it came, through lookups, saves and loads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "src/commands/words.hpp"
#include "src/store/address_list.hpp"
#include "src/store/appdata_file.hpp"
#include "src/store/key_map.hpp"
#include "tests/support/appdata.hpp"

namespace tamzo {
namespace {

using nlohmann::json;

// One number in two spellings, 64 digits each. Only the upper-case one is canonical, so the two
// must never be taken for the same name.
const std::string kUpper = "C0DE" + std::string(60, 'A');
const std::string kLower = "c0de" + std::string(60, 'a');

TEST(WalletStorage, OnlyTheExactCanonicalTextIsANumber) {
    EXPECT_EQ(canonical_hex(kUpper), from_hex(kUpper).value());
    // Zero is a value like any other here; only an empty optional means that the text is not
    // canonical.
    EXPECT_EQ(canonical_hex(std::string(64, '0')), U256{});
    // The last three have the right length of 64, so a length check alone would let the sign, the
    // G and the trailing space through.
    for (const std::string& other :
         {kLower, "C0dE" + std::string(60, 'A'), kUpper.substr(1), kUpper + "0", std::string(),
          "+" + kUpper.substr(1), kUpper.substr(0, 63) + "G", kUpper.substr(0, 63) + " "}) {
        EXPECT_FALSE(canonical_hex(other).has_value()) << other;
    }
}

TEST(WalletStorage, AddressesComeBackAsTheyWent) {
    // Canonical and other texts are mixed, and one address comes twice, because a list must keep
    // both its order and its duplicates.
    const std::vector<std::string> texts = {
        kUpper, kLower, "", "A1", kUpper, "caf\xC3\xA9", to_hex(from_u64(7))};
    AddressList list;
    for (const auto& text : texts)
        list.push_back(text);
    ASSERT_EQ(list.size(), texts.size());
    std::vector<std::string> seen;
    std::vector<bool> numbers;
    // The pointer is null for an entry kept as text. The view is copied at once, so nothing here
    // relies on it outlasting the callback.
    list.for_each([&](std::string_view text, const U256* value) {
        seen.emplace_back(text);
        numbers.push_back(value != nullptr);
    });
    EXPECT_EQ(seen, texts);
    EXPECT_EQ(numbers, (std::vector<bool>{true, false, false, false, true, false, true}));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(list.at(i), texts[i]);
    // The two removals take a number and then a text off the end, leaving the second kUpper last
    // at index 4.
    list.pop_back();
    list.pop_back();
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.at(4), kUpper);
    list.push_back(from_u64(9));
    // Index 5 held a text before the removals. It must now give the new number, with nothing left
    // over from the old entry.
    EXPECT_EQ(list.at(5), to_hex(from_u64(9)));
}

TEST(WalletStorage, KeysAreFoundByTheExactText) {
    KeyMap map;
    map.set(kUpper, from_u64(1));
    map.set(kLower, from_u64(2));
    map.set("A1", from_u64(3));
    map.set(kUpper, from_u64(4));  // a name set again takes the new key
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(*map.find(kUpper), from_u64(4));
    // The pointers themselves are compared: looking up by number and by text must reach the same
    // stored key, not just equal ones.
    EXPECT_EQ(map.find(from_hex(kUpper).value()), map.find(kUpper));
    EXPECT_EQ(*map.find(kLower), from_u64(2));
    EXPECT_EQ(*map.find("A1"), from_u64(3));
    // Names that are not canonical also match by exact case, so "a1" does not find "A1".
    for (const std::string& missing :
         {"C0dE" + std::string(60, 'A'), std::string("a1"), kUpper.substr(1), std::string()}) {
        EXPECT_EQ(map.find(missing), nullptr) << missing;
    }
    // Canonical names first, in the order they came, then the others by text.
    std::vector<std::string> order;
    map.for_each([&](std::string_view address, const U256&) { order.emplace_back(address); });
    // kLower was set before "A1" but follows it, since 'A' sorts before 'c'. kUpper keeps its
    // first place although it was set again.
    EXPECT_EQ(order, (std::vector<std::string>{kUpper, "A1", kLower}));
}

TEST(WalletStorage, AMapOfManyFindsEachAndComparesWithoutOrder) {
    std::vector<U256> addresses;
    KeyMap map;
    KeyMap backwards;
    // Half of the addresses are multiples of 2^20, so their low 20 bits are zero. They would crowd
    // together in a table that picked its slots by the low bits.
    for (uint64_t i = 0; i < 20'000; ++i)
        addresses.push_back(i % 2 == 0 ? random_u256() : from_u64(i << 20));
    for (size_t i = 0; i < addresses.size(); ++i)
        map.set(addresses[i], from_u64(i));
    backwards.reserve(addresses.size());
    // The test compares before it decrements, so the unsigned index runs from 19999 down to 0 and
    // the loop ends without using a wrapped value.
    for (size_t i = addresses.size(); i-- > 0;)
        backwards.set(to_hex(addresses[i]), from_u64(i));
    EXPECT_EQ(map.size(), addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        ASSERT_NE(map.find(addresses[i]), nullptr) << i;
        EXPECT_EQ(*map.find(addresses[i]), from_u64(i));
        // A position is the place in the order of insertion, counted from 0.
        EXPECT_EQ(map.position(addresses[i]), i);
    }
    // The smallest address that is not random is 1 << 20, so 1 was never set.
    EXPECT_EQ(map.find(from_u64(1)), nullptr);
    EXPECT_TRUE(map == backwards);
    // This address had key 7 in both maps. The sizes still agree afterwards, so the comparison has
    // to look at the keys too.
    backwards.set(addresses[7], from_u64(8));
    EXPECT_FALSE(map == backwards);
    KeyMap copy = map;
    KeyMap moved = std::move(copy);
    EXPECT_TRUE(moved == map);
    // A moved-from map has to be empty, more than the language promises for moved-from objects in
    // general.
    EXPECT_TRUE(copy.empty());
}

// Entries the program would not write (lower case, other lengths, escapes), a map and a list that
// disagree, names given twice: a load and a save keep every text as it was, and keys take the
// canonical form.
TEST(WalletStorage, WhatAFileHoldsSurvivesALoadAndASave) {
    const std::string key = "5EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2";
    // The map names kUpper twice with different keys and has a tab in one name. The list repeats
    // kUpper, lacks the tab name and holds one that the map lacks.
    const std::string text = std::string(R"({"seed":")") + std::string(63, '0') +
                             R"(1","wallets_map":{")" + kUpper + R"(":")" + key + R"(",")" +
                             kLower + R"(":")" + std::string(64, 'b') + R"(","tab\t":")" + key +
                             R"(",")" + kUpper + R"(":")" + std::string(63, '0') + "2" +
                             R"("},"wallets_seq":[")" + kLower + R"(",")" + kUpper +
                             R"(","only in the list",")" + kUpper + R"("],"validators":[]})";
    auto first = appdata_from_json(text);
    ASSERT_TRUE(first.has_value()) << describe(first.error());
    // Four entries become three names, and the later key of kUpper, 2, replaces the earlier one.
    EXPECT_EQ(first->wallets_map.size(), 3u);
    EXPECT_EQ(*first->private_key_of(kUpper), from_u64(2));
    EXPECT_EQ(first->private_key_of("C0dE" + std::string(60, 'A')), nullptr);

    const std::string saved = appdata_to_json(*first).value();
    const json in = json::parse(text);
    const json out = json::parse(saved);
    // The list is compared as a whole, so its order, its repeated address and the name without a
    // key must all come back.
    EXPECT_EQ(out["wallets_seq"], in["wallets_seq"]);
    EXPECT_EQ(out["wallets_map"].size(), 3u);
    // The name stays in lower case while its key is written in upper case: names keep their text,
    // but keys are held as numbers.
    EXPECT_EQ(out["wallets_map"][kLower], std::string(64, 'B'));
    EXPECT_EQ(out["wallets_map"]["tab\t"], key);
    EXPECT_EQ(out["wallets_map"][kUpper], std::string(63, '0') + "2");

    // Through the encrypted file, and once more: the same record, the same text.
    auto again = decrypt_appdata(encrypt_appdata(*first, "pw").value(), "pw");
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(same_record(*again, *first));
    // The first save already wrote the keys in canonical form, so a further load and save must
    // give the same text, byte for byte.
    EXPECT_EQ(appdata_to_json(*again).value(), saved);
}

}  // namespace
}  // namespace tamzo
