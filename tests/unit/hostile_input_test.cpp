// Texts from outside (node answers, damaged account files, typed addresses) and what the
// program shows of them.
#include <gtest/gtest.h>

#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "src/commands/account_access.hpp"
#include "src/commands/typed_values.hpp"
#include "src/commands/words.hpp"
#include "src/net/node_client.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_file.hpp"
#include "tests/support/appdata.hpp"

namespace tamzo {
namespace {

// Feeds hostile or damaged text to the display, parsing and account file functions and checks both
// what is accepted and what the program would print about the rest. Escaped text must hold no
// control character and must be reversible, which read_shown proves by decoding it again. Node
// lists, typed addresses and typed symbols are tried at their limits. The account file tests take
// the record from secret_record, break its text, and search each error report with shows_a_secret.
// The last test looks at raw memory to see the seed wiped when a record is destroyed.
TEST(EscapeForDisplay, ControlCharactersAndTheBackslashAreEscapedAndTheRestKept) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Some literals are split in two because a hex escape in C++ takes in every hex digit that
    // follows: "\x9B31" would be read as one oversized escape. The text with a NUL inside needs an
    // explicit length, or it would end at the NUL.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:5772", "http://127.0.0.1:5772"},
        {"", ""},
        {"http://ex\xC3\xA9mple.test/\xE6\x97\xA5", "http://ex\xC3\xA9mple.test/\xE6\x97\xA5"},
        {"~ and \"quotes\"", "~ and \"quotes\""},
        // The backslash starts every escape, so it is one itself: these two must differ.
        {"back\\slash", "back\\\\slash"},
        {"http://\\x1B[2Jx", "http://\\\\x1B[2Jx"},
        {"http://\x1B[2Jx", "http://\\x1B[2Jx"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"del\x7F", "del\\x7F"},
        // C1 characters in UTF-8, among them the one-character CSI.
        {"\xC2\x80\xC2\x9B"
         "31m\xC2\x9F",
         "\\u0080\\u009B31m\\u009F"},
        {"\xC2\xA0", "\xC2\xA0"},  // NO-BREAK SPACE follows C1 and is shown
        // Bytes outside UTF-8, among them a lone CSI byte.
        {"\x9B"
         "31m",
         "\\x9B31m"},
        {"\xC3", "\\xC3"},
        {"\xE6\x97", "\\xE6\\x97"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate is no character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(escape_for_display(c.text), c.shown);
        // Bytes outside UTF-8 count as control characters too, so this also proves that no broken
        // byte is left raw in the shown text.
        EXPECT_FALSE(has_control_character(c.shown));
    }
}

TEST(EscapeForDisplay, ControlCharactersAreFoundWhereTheyAreEscaped) {
    for (const std::string text : {"plain", "back\\slash", "\xC2\xA0"}) {
        EXPECT_FALSE(has_control_character(text)) << text;
    }
    // The last three are a C1 character in valid UTF-8, the same value as a lone byte, and a lead
    // byte whose continuation is missing.
    for (const std::string text : {"\t", "a\nb", "\x7F", "\xC2\x85", "\x85", "ok\xC3"}) {
        EXPECT_TRUE(has_control_character(text)) << text;
    }
}

// Reads a shown text back; nothing when it is not something escape_for_display can write.
std::optional<std::string> read_shown(std::string_view shown) {
    // Takes upper-case digits only, so an escape written in lower case would not read back. "1B"
    // gives 1 * 16 + 11 = 27, the escape character.
    auto hex = [](std::string_view digits) -> std::optional<unsigned> {
        unsigned value = 0;
        for (char c : digits) {
            const auto at = std::string_view("0123456789ABCDEF").find(c);
            if (at == std::string_view::npos)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(at);
        }
        return value;
    };
    std::string text;
    while (!shown.empty()) {
        // Copies byte by byte, so a multi-byte character passes through whole. A raw control
        // character would pass as well; catching those is left to has_control_character.
        if (shown[0] != '\\') {
            text += shown[0];
            shown.remove_prefix(1);
        } else if (shown.starts_with("\\\\")) {
            text += '\\';
            // Both backslashes go at once, so what follows is plain text: a doubled backslash
            // before x1B reads as a backslash and the letters x1B, not as the escape character.
            shown.remove_prefix(2);
        } else if (shown.starts_with("\\x") && shown.size() >= 4 && hex(shown.substr(2, 2))) {
            text += static_cast<char>(*hex(shown.substr(2, 2)));
            shown.remove_prefix(4);
        } else if (shown.starts_with("\\u00") && shown.size() >= 6 && hex(shown.substr(4, 2))) {
            text += encode_utf8(*hex(shown.substr(4, 2)));
            shown.remove_prefix(6);
        } else {
            // A backslash that starts none of the three forms, or an escape cut short.
            return std::nullopt;
        }
    }
    return text;
}

// No two texts show alike: every shown text reads back as the text it came from, over the
// characters that make escapes and the bytes that break UTF-8, in every short combination.
TEST(EscapeForDisplay, EveryShownTextReadsBackAsItsText) {
    // Pieces are chosen to combine: a backslash, "x" and "1B" spell out an escape by hand, and the
    // bytes C2 and 9B, each broken alone, join into a valid C1 character.
    const std::vector<std::string> pieces = {
        "\\",   "x",        "u",    "0",    "1B",       "9B",           "\x1B",     "\n",
        "\x7F", "\xC2\x9B", "\x9B", "\xC2", "\xC2\xA0", "\xE6\x97\xA5", "\xE6\x97", "\""};
    std::vector<std::string> texts = {""};
    // Each round appends every piece to every text of the round before, so 16 pieces give 16, 256
    // and then 4096 texts.
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::string> longer;
        for (const auto& head : texts) {
            for (const auto& piece : pieces)
                longer.push_back(head + piece);
        }
        for (const auto& text : longer) {
            const std::string shown = escape_for_display(text);
            // An empty optional differs from every string, so a shown text that read_shown refuses
            // fails here too.
            ASSERT_EQ(read_shown(shown), text) << shown;
        }
        texts = std::move(longer);
    }
}

std::string json_list(const std::vector<std::string>& entries) {
    // With its default settings dump() throws on bytes that are not UTF-8, so entries passed here
    // must be valid UTF-8. Control characters are fine, as they are written as JSON escapes.
    nlohmann::json list = entries;
    return list.dump();
}

TEST(NodeList, EntriesThatCannotBeShownOrStoredAreDropped) {
    const std::string longest(kMaxNodeEntryBytes, 'a');
    // The limit is tested on both sides: an entry of exactly kMaxNodeEntryBytes is kept and one
    // byte more is dropped. Bad entries stand between good ones, so one of them must not end the
    // reading.
    const std::vector<std::string> answer = {
        "http://good:1",
        "\x1B]0;pwned\x07",
        "http://a\rb",
        "http://a\nb",
        std::string("http://x\0y", 10),
        "\xC2\x9B"
        "2J",
        longest + "a",
        longest,
        "http://\xC3\xA9:2",
        "http://x\x7F",
    };
    auto urls = parse_node_list(json_list(answer));
    ASSERT_TRUE(urls.has_value()) << urls.error().detail;
    EXPECT_EQ(*urls, (std::vector<std::string>{"http://good:1", longest, "http://\xC3\xA9:2"}));
}

TEST(NodeList, TooManyEntriesOrAWrongShapeFailTheWholeAnswer) {
    std::vector<std::string> most(kMaxNodeListEntries, "http://n");
    auto full = parse_node_list(json_list(most));
    ASSERT_TRUE(full.has_value()) << full.error().detail;
    EXPECT_EQ(full->size(), kMaxNodeListEntries);
    // Entries that are dropped still count.
    most.push_back("\x1B");
    EXPECT_FALSE(parse_node_list(json_list(most)).has_value());

    for (const std::string text :
         {"", "{}", "\"a\"", "1", "null", "[1]", "[\"a\",null]", "[[\"a\"]]", "[\"a\",{}]",
          "[\"a\"] x", "[\"a\"][]", "[\"a\"", "[\"a\\u0000\"", "[\"\xFF\"]"}) {
        EXPECT_FALSE(parse_node_list(text).has_value()) << text;
    }
    // An empty list is a valid answer, and so is white space around it. For the empty entry only
    // the success of the parse is checked, not whether the entry is kept.
    for (const std::string text : {"[]", " [ ] \n", "[\"\"]"}) {
        EXPECT_TRUE(parse_node_list(text).has_value()) << text;
    }
}

TEST(TypedAddress, OnlyExactly64HexDigits) {
    const std::string hex64 =
        "0123456789abcdefABCDEF0123456789"
        "0123456789ABCDEF0123456789abcdef";
    auto exact = read_typed_address(hex64);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(to_hex(*exact),
              "0123456789ABCDEFABCDEF0123456789"
              "0123456789ABCDEF0123456789ABCDEF");

    // Several of these are still 64 characters long, such as the ones with a leading space, a
    // leading sign or a final G, so a check of the length alone would not refuse them.
    const std::vector<std::string> refused = {
        hex64.substr(0, 63),
        hex64 + "0",
        hex64 + "00",
        hex64 + " ",
        hex64 + " trailing",
        hex64 + "\n",
        " " + hex64.substr(1),
        "+" + hex64.substr(1),  // a sign that the lenient reading allows in each group
        hex64.substr(0, 63) + "G",
        hex64.substr(0, 63) + "\x1B",
        "",
    };
    for (const auto& text : refused) {
        auto value = read_typed_address(text);
        ASSERT_FALSE(value.has_value()) << text;
        const std::string report = describe(value.error());
        EXPECT_NE(report.find("exactly 64 hexadecimal digits"), std::string::npos) << report;
        // Some refused texts hold a newline or an escape character, which must not reach the
        // report raw.
        EXPECT_FALSE(has_control_character(report)) << report;
    }
}

TEST(TypedSymbol, OnlyNumbersThatArePowersOfTwo) {
    // The core reading counts the number's trailing zero bits; typed symbols must name their order
    // exactly, so that no coin of another worth is moved or burned.
    const std::vector<std::pair<std::string, uint64_t>> accepted = {
        {"A1", 0},     {"A512", 9}, {"B1", 10},
        {"B01", 10},   {"B+4", 12}, {"Z64", 256},
        {"A1024", 10}, {"a1", 320}, {"A9223372036854775808", 63},
    };
    // The order is ten times the letter's distance from 'A' in ASCII plus the exponent of the
    // number: Z64 is 25 * 10 + 6 = 256, and a1 is 32 * 10 + 0 = 320. A number may exceed 512, so
    // A1024 and B1 are both order 10.
    for (const auto& [text, order] : accepted) {
        auto read = read_typed_symbol(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, order) << text;
    }
    // By trailing zeros alone B384, which is 128 * 3, would pass as order 10 + 7 = 17. The second
    // text is the reason the report must give, which keeps a bad number apart from a bad shape.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"B3", "power of two"},
        {"B384", "power of two"},
        {"B768", "power of two"},
        {"A0", "power of two"},
        {"A12", "power of two"},
        {"A", "a letter and a number"},
        {"A-1", "a letter and a number"},
        {"", "a letter and a number"},
        {"A\x1B", "a letter and a number"},
        {"\xC3\xA9"
         "1",
         "a letter and a number"},
    };
    for (const auto& [text, reason] : refused) {
        auto read = read_typed_symbol(text);
        ASSERT_FALSE(read.has_value()) << text;
        const std::string report = describe(read.error());
        EXPECT_NE(report.find(reason), std::string::npos) << report;
        EXPECT_FALSE(has_control_character(report)) << report;
    }
}

// A record whose secrets are easy to spot in any text.
AppData secret_record() {
    AppData data;
    // The run of zeros counts as secret text as well, so a report with six zeros in a row would be
    // taken for a leak.
    data.seed = *from_hex("0DAD0169C0FFEE5EC2E7000000000000000000000000000000000000DEADBEEF");
    for (const std::string& address : {std::string(64, 'A'), std::string(64, 'B')})
        data.wallets_seq.push_back(address);
    data.wallets_map.set(
        data.wallets_seq.at(0),
        *from_hex("5EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2E75EC2"));
    data.wallets_map.set(
        data.wallets_seq.at(1),
        *from_hex("0BADC0DE0BADC0DE0BADC0DE0BADC0DE0BADC0DE0BADC0DE0BADC0DE0BADC0DE"));
    data.validators = {"http://127.0.0.1:5772"};
    return data;
}

// True when `report` holds 6 or more characters in a row of any secret of `data`.
bool shows_a_secret(const std::string& report, const AppData& data) {
    std::vector<std::string> secrets = {to_hex(data.seed)};
    data.wallets_map.for_each(
        [&](std::string_view, const U256& key) { secrets.push_back(to_hex(key)); });
    for (const auto& secret : secrets) {
        // Slides a window of six over the digits; a secret of 64 digits has 59 of them. Adding to
        // i rather than subtracting from the size avoids unsigned wraparound for a short text.
        for (size_t i = 0; i + 6 <= secret.size(); ++i) {
            if (report.find(secret.substr(i, 6)) != std::string::npos)
                return true;
        }
    }
    return false;
}

TEST(AccountFileFaults, NoCutOfTheTextShowsASecret) {
    const AppData data = secret_record();
    const std::string text = appdata_to_json(data).value();
    // Stops one short of the full length, since the whole text is a valid record and would be
    // read.
    for (size_t cut = 0; cut < text.size(); ++cut) {
        auto read = appdata_from_json(text.substr(0, cut));
        ASSERT_FALSE(read.has_value()) << cut;
        const std::string report = describe(read.error());
        EXPECT_FALSE(shows_a_secret(report, data)) << cut << ": " << report;
        EXPECT_NE(report.find("corrupt"), std::string::npos) << report;
    }
    // Cut at whole blocks of the encrypted file, as a truncated file is.
    const std::string file = encrypt_appdata(data, "pw").value();
    // Runs from an empty file up to the last block boundary before the end, so the length stays a
    // multiple of 16 and cannot by itself give the damage away.
    for (size_t cut = 0; cut < file.size(); cut += 16) {
        auto read = decrypt_appdata(file.substr(0, cut), "pw");
        ASSERT_FALSE(read.has_value()) << cut;
        const std::string report = describe(read.error());
        EXPECT_FALSE(shows_a_secret(report, data)) << report;
    }
}

TEST(AccountFileFaults, BadValuesAreNamedWithoutTheirText) {
    const AppData data = secret_record();
    const std::string seed = to_hex(data.seed);
    const std::string key = to_hex(data.wallets_map.canonical().front().key);
    // Closes the object with valid members, so that in the cases using it the fault lies in the
    // part before it.
    const std::string tail = R"(,"wallets_seq":[],"validators":[]})";
    struct Case {
        std::string text;
        std::string names;
    };
    // Each text puts a real secret in or near the fault: a digit replaced at the end, a key beside
    // an entry of the wrong type, or a syntax error just after the seed. A report that quoted the
    // offending text would therefore leak.
    const std::vector<Case> cases = {
        {R"({"seed":")" + seed.substr(0, 63) + R"(Z","wallets_map":{})" + tail, "\"seed\""},
        {R"({"seed":")" + seed + R"(","wallets_map":{"A":")" + key.substr(0, 63) + R"(!"})" + tail,
         "\"wallets_map\""},
        {R"({"seed":")" + seed + R"(","wallets_map":{},"wallets_seq":[")" + key +
             R"(",1],"validators":[]})",
         "\"wallets_seq\""},
        {R"({"seed":")" + seed + R"(","wallets_map":{},"wallets_seq":[],"validators":[")" + key +
             R"(",{}]})",
         "\"validators\""},
        {R"({"seed":")" + seed + R"(","x":123456789e999)" + tail, "overflow"},
        {R"({"seed":")" + seed + "\x01" + R"("})", "corrupt"},
        {R"({"seed":")" + seed + R"(" "wallets_map")", "corrupt"},
    };
    for (const auto& c : cases) {
        auto read = appdata_from_json(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        const std::string report = describe(read.error());
        EXPECT_FALSE(shows_a_secret(report, data)) << report;
        EXPECT_NE(report.find(c.names), std::string::npos) << report;
        EXPECT_EQ(report.find("123456789"), std::string::npos) << report;
    }
}

TEST(AccountRecord, TheSeedIsWipedWhenTheRecordEnds) {
    // The test owns this memory, so it can still be read after the record in it has been
    // destroyed.
    alignas(AppData) unsigned char storage[sizeof(AppData)];
    auto* data = new (storage) AppData(secret_record());
    const auto* seed_bytes = reinterpret_cast<const unsigned char*>(&data->seed);
    // The seed's position is worked out while the record is alive, because its members may not be
    // used after the destructor has run.
    const size_t offset = static_cast<size_t>(seed_bytes - storage);
    // An object made by placement new is not destroyed automatically, so this is the one
    // destructor call it gets.
    data->~AppData();
    for (size_t i = 0; i < sizeof(U256); ++i)
        EXPECT_EQ(storage[offset + i], 0) << i;
}

}  // namespace
}  // namespace tamzo
