// The account text's readers (the scanner of the common form, the reader of every other form from
// the JSON reader's events, and the file decrypted a chunk at a time), each held against the
// referee that reads the text whole into one JSON tree, as the file was first read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "src/commands/account_access.hpp"
#include "src/commands/words.hpp"
#include "src/store/appdata_file.hpp"
#include "src/store/appdata_json.hpp"
#include "tests/support/account_referee.hpp"
#include "tests/support/appdata.hpp"

namespace tamzo {
namespace {

const std::string kOne = std::string(63, '0') + "1";
const std::string kKey = "5EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2";
const std::string kAddress = "C0DE" + std::string(60, 'A');

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A record in the common form, each member given as its JSON text.
std::string record(const std::string& map, const std::string& seq, const std::string& nodes = "",
                   const std::string& seed = quoted(kOne)) {
    return R"({"seed":)" + seed + R"(,"wallets_map":{)" + map + R"(},"wallets_seq":[)" + seq +
           R"(],"validators":[)" + nodes + "]}";
}

const std::string kWallet = quoted(kAddress) + ":" + quoted(kKey);

// Texts of every kind that a file may hold: the readers must agree with the referee on each.
std::vector<std::string> texts() {
    const std::string lower = quoted(std::string(64, 'a'));
    return {
        // The common form, and the same with blanks, another order, other members.
        record(kWallet, quoted(kAddress), R"("http://n:1")"),
        " {\n\t\"validators\" : [ ] ,\"wallets_seq\":[ ],\"wallets_map\" :{ " + kWallet +
            " } ,\"seed\": " + quoted(kKey) + " }\r\n ",
        R"({"x":{"seed":1},"seed":")" + kOne + R"(","wallets_map":{},"y":[1,{"z":null}],)" +
            R"("wallets_seq":[],"validators":[],"x":true})",
        // Addresses the program would not write: lower case, short, long, empty, escaped.
        record(lower + ":" + quoted(kKey), lower + R"(,"A1","",")" + kAddress + "0\""),
        record(R"("\u0041\"B":)" + quoted(kKey), R"("\u00e9\n","\ud83d\udcb0")", R"("\/x")"),
        // The map and the list disagree; the list repeats an address.
        record(kWallet, quoted(kOne) + "," + quoted(kAddress) + "," + quoted(kAddress)),
        // A name twice in the map: the last value counts, whatever the first was.
        record(kWallet + "," + quoted(kAddress) + ":" + quoted(kOne), quoted(kAddress)),
        record(quoted(kAddress) + ":1," + kWallet, ""),
        record(quoted(kAddress) + R"(:{"a":[1]},)" + kWallet, ""),
        record(kWallet + "," + quoted(kAddress) + ":1", ""),
        // Keys that from_hex reads leniently: lower case, a '+' in a group, a tail after 64.
        record(quoted(kAddress) + ":" + quoted(std::string(64, 'f')), ""),
        record(quoted(kAddress) + ":" + quoted("+" + kKey.substr(1) + "tail"), ""),
        record("", "", "", quoted(kOne + "!")),
        // Faults of every kind, some of them in the same text.
        "",
        " ",
        "[]",
        "1",
        "null",
        "\"x\"",
        "{}",
        "{",
        "{\"seed\":",
        "[1,2",
        R"({"seed":")" + kOne + R"(","wallets_map":{},"wallets_seq":[]})",
        R"({"wallets_map":{},"wallets_seq":[],"validators":[]})",
        record(kWallet, "", "", "1"),
        record("", "", "", quoted(kOne.substr(1))),
        record(quoted(kAddress) + ":" + quoted(kKey.substr(1)), ""),
        record(quoted(kAddress) + ":null", "1"),
        record("", "1"),
        record("", quoted(kAddress), "[\"v\"]"),
        R"({"seed":")" + kOne + R"(","wallets_map":[],"wallets_seq":[],"validators":[]})",
        R"({"seed":")" + kOne + R"(","wallets_map":{},"wallets_seq":{},"validators":[]})",
        R"({"seed":")" + kOne + R"(","wallets_map":{},"wallets_seq":[],"validators":"v"})",
        record("", "") + " x",
        R"({"seed":")" + kOne +
            R"(","wallets_map":{},"wallets_seq":[],"validators":[],"wallets_seq":[]})",
        R"({"seed":")" + kOne +
            R"(","seed":1,"wallets_map":{},"wallets_seq":[],"validators":[],"seed":2})",
        R"({"seed":")" + kOne +
            R"(","seed":1,"wallets_map":{},"wallets_seq":[],"validators":[]} x)",
        R"({"seed":")" + kOne + R"(","x":123456789e999,"wallets_map":{}})",
        record("", "\"a\nb\""),
        record("", "\"\\ud800\""),
        record("", "\"\\q\""),
        record("", "\"open"),
        record("", "", "\"\xff\""),
        std::string("\xEF\xBB\xBF") + record("", ""),
        record("", "") + std::string(1, '\0'),
        record("", "\"a\0b\"") + " ",
        record("", "", R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}"),
    };
}

// Both succeed with the same record, or fail with the same words.
void expect_same(const Result<AppData>& read, const Result<AppData>& referee) {
    ASSERT_EQ(read.has_value(), referee.has_value())
        << (read ? "" : describe(read.error())) << (referee ? "" : describe(referee.error()));
    if (read)
        EXPECT_TRUE(same_record(*read, *referee));
    else
        EXPECT_EQ(describe(read.error()), describe(referee.error()));
}

TEST(RecordReading, EveryTextReadsAsTheWholeTreeReadsIt) {
    for (const auto& text : texts()) {
        SCOPED_TRACE(escape_for_display(text.substr(0, 200)));
        expect_same(appdata_from_json(text), record_from_whole_tree(text));
    }
}

// The file: decrypted a chunk at a time, its padding cut off, the text read in passes.
TEST(RecordReading, TheFileReadsAsItsTextReads) {
    for (const auto& text : texts()) {
        if (text.ends_with('\0'))
            continue;  // loading takes zero bytes at the end for padding
        SCOPED_TRACE(escape_for_display(text.substr(0, 200)));
        auto read = decrypt_appdata(encrypted_account_text(text, "pw"), "pw");
        if (!is_valid_utf8(text)) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind, FailureKind::WrongPassword);
            continue;
        }
        expect_same(read, record_from_whole_tree(text));
    }
}

// Texts far longer than one chunk of the file, with what decides their fate at the end, after
// many chunks of the common form: the scanner must give up there and the full reader start over.
TEST(RecordReading, WhatComesLastDecidesAfterManyChunks) {
    std::string map;
    std::string seq;
    for (int i = 0; i < 3000; ++i) {
        const std::string address = quoted(to_hex(from_u64(static_cast<uint64_t>(i) * 7919 + 1)));
        map += (i > 0 ? "," : "") + address + ":" + quoted(kKey);
        seq += (i > 0 ? "," : "") + address;
    }
    const std::vector<std::string> endings = {
        R"("http://n:1")",           R"("caf\u00e9")", R"("x"],"extra":[1)", R"(1)",
        R"("x")" + std::string("]"),
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending);
        const std::string text = record(map, seq, ending);
        ASSERT_GT(text.size(), size_t{500'000});
        expect_same(decrypt_appdata(encrypted_account_text(text, "pw"), "pw"),
                    record_from_whole_tree(text));
    }
}

TEST(RecordReading, WrongPasswordIsToldBeforeAnyFaultOfTheText) {
    const std::string file = encrypted_account_text(record(kWallet, quoted(kAddress)), "pw");
    for (const std::string password : {"wrong", "", "pw-but-longer-than-16"}) {
        auto read = decrypt_appdata(file, password);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, FailureKind::WrongPassword);
    }
    auto cut = decrypt_appdata(file.substr(0, file.size() - 1), "pw");
    ASSERT_FALSE(cut.has_value());
    EXPECT_NE(describe(cut.error()).find("multiple of 16"), std::string::npos);
}

// Pieces cut anywhere, even inside a character or an escape, give the answer of the whole text.
TEST(TextInPieces, Utf8AndNestingAreThoseOfTheWholeText) {
    const std::vector<std::string> texts = {
        "",
        "plain ascii, long enough for a word at a time",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xB0 and more text after it",
        "\xC3",
        "\xA9 starts inside a character",
        "ends inside \xF0\x9F\x92",
        "overlong \xC0\xAF and surrogate \xED\xA0\x80",
        "five \xF8\x88\x80\x80\x80 bytes",
        "\xF0\x9F\x92\xB0\x80 one continuation too many",
        R"({"a":["\"[[","\\",{"b":[[]]}]})",
        R"(["\\"][[[)",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(escape_for_display(text));
        for (size_t size = 1; size <= 9; ++size) {
            Utf8Check utf8;
            JsonNesting nesting(2);
            for (size_t at = 0; at < text.size(); at += size) {
                utf8.add(std::string_view(text).substr(at, size));
                nesting.add(std::string_view(text).substr(at, size));
            }
            EXPECT_EQ(utf8.valid(), is_valid_utf8(text)) << "pieces of " << size;
            EXPECT_EQ(nesting.exceeded(), json_nesting_exceeds(text, 2)) << "pieces of " << size;
        }
    }
}

}  // namespace
}  // namespace tamzo
