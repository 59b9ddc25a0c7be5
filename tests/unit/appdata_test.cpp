// The account record: its file form against the independent vectors, and its operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/network.hpp"
#include "core/seed.hpp"
#include "src/base/files.hpp"
#include "src/commands/words.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_file.hpp"
#include "tests/support/account_referee.hpp"
#include "tests/support/appdata.hpp"
#include "tests/support/wallets.hpp"
#include "tests/unit/account_io.hpp"
#include "tests/unit/vectors.hpp"

namespace tamzo {
namespace {

using nlohmann::json;
using test::hex;
using test::load_vectors;

// Reads two digits a byte. A last digit without a partner is dropped, so "4a7" gives the single
// byte 0x4A, and a pair that does not start with a hex digit makes stoi throw.
std::string hex_to_bytes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Writes lower-case digits, since the result is compared as text with the vectors.
std::string bytes_to_hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned, because a negative char from 0x80 up would index before the
    // table. 0xE9 gives digits 14 and 9, so "e9".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds the record from a tree the JSON library parsed, without the program's own reader, so that
// it can serve as the expected value for that reader. The four members must be present, since they
// are indexed without a check.
AppData record_of(const json& j) {
    AppData data;
    data.seed = hex(j["seed"]);
    // An object in the tree holds each name once, so a name doubled in the text has already been
    // settled by the parser.
    for (const auto& [address, key] : j["wallets_map"].items())
        data.wallets_map.set(address, hex(key));
    for (const auto& address : j["wallets_seq"])
        data.wallets_seq.push_back(address.get<std::string>());
    data.validators = j["validators"].get<std::vector<std::string>>();
    return data;
}

TEST(AppDataFile, EncryptsAsTheVectors) {
    for (const auto& v : load_vectors("appdata.json", "encrypt_appdata")) {
        SCOPED_TRACE(v["case"].get<std::string>());
        AppData data = record_of(v["input"]["record"]);
        // A password of 16 bytes or more is lengthened below before the file is opened again. A
        // shorter one is used as it is, because added bytes would fall within the 16 that count.
        std::string password = v["input"]["password"];
        // The plain text is compared before the encrypted file, so a failure shows whether the
        // JSON or the encryption went wrong.
        auto text = appdata_to_json(data);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, v["expected"]["json"].get<std::string>());
        auto file = encrypt_appdata(data, password);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(bytes_to_hex(*file), v["expected"]["file"].get<std::string>());
        EXPECT_EQ(file->size(), v["expected"]["file_length"].get<size_t>());
        // The file opens again to the same record, also with any password sharing the first
        // 16 bytes.
        auto back = decrypt_appdata(*file, password + (password.size() >= 16 ? "tail" : ""));
        ASSERT_TRUE(back.has_value()) << describe(back.error());
        EXPECT_TRUE(same_record(*back, data));
    }
}

// Each vector either opens to a record or names one of three kinds of failure, which are told
// apart by the error's kind and the form of its report.
TEST(AppDataFile, DecryptsAsTheVectors) {
    for (const auto& v : load_vectors("appdata.json", "decrypt_appdata")) {
        SCOPED_TRACE(v["case"].get<std::string>());
        auto data = decrypt_appdata(hex_to_bytes(v["input"]["file"]),
                                    v["input"]["password"].get<std::string>());
        const json& expected = v["expected"];
        if (expected["ok"].get<bool>()) {
            ASSERT_TRUE(data.has_value()) << describe(data.error());
            EXPECT_TRUE(same_record(*data, record_of(expected["record"])));
            continue;
        }
        ASSERT_FALSE(data.has_value());
        const std::string report = describe(data.error());
        std::string kind = expected["kind"];
        if (kind == "password") {
            EXPECT_EQ(data.error().kind, FailureKind::WrongPassword);
            EXPECT_EQ(report, "Custom { kind: PermissionDenied, error: \"password\" }");
        } else if (kind == "corrupt") {
            // Corrupt data shares the outer form of the password report, so the permission kind
            // must be ruled out separately: the user would otherwise be told to retype a correct
            // password.
            EXPECT_TRUE(report.starts_with("Custom { kind: ")) << report;
            EXPECT_EQ(report.find("PermissionDenied"), std::string::npos) << report;
        } else {
            // Also catches a vector with a kind this test does not know, which would otherwise be
            // judged as a JSON failure.
            EXPECT_EQ(kind, "json");
            EXPECT_FALSE(report.starts_with("Custom {")) << report;
        }
    }
}

TEST(AppDataFile, JsonFaultsAreNamed) {
    // A valid seed of 64 digits, so that the fault each text is made for is the only one in it.
    const std::string seed = "\"seed\":\"" + std::string(64, '0') + "\"";
    struct Case {
        std::string text;
        std::string says;
    };
    // Each text has one fault: a member left out, a member given twice, a list where the map
    // belongs, and three bytes of a byte order mark before the opening brace.
    const std::vector<Case> cases = {
        {"{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[]}", "missing member \"validators\""},
        {"{" + seed +
             ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[],\"wallets_seq\":[]}",
         "duplicate member \"wallets_seq\""},
        {"{" + seed + ",\"wallets_map\":[],\"wallets_seq\":[],\"validators\":[]}", "wallets_map"},
        {"\xEF\xBB\xBF{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[]}",
         "byte order mark"},
    };
    for (const auto& c : cases) {
        auto data = appdata_from_json(c.text);
        ASSERT_FALSE(data.has_value()) << c.text;
        // Only a part of the report is compared, so the words around it may change without
        // breaking the test.
        EXPECT_NE(describe(data.error()).find(c.says), std::string::npos) << describe(data.error());
    }
    // Doubled names below the record's own members are not its business.
    auto nested = appdata_from_json("{" + seed +
                                    ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[],"
                                    "\"extra\":{\"seed\":1,\"seed\":2},\"extra\":0}");
    // Two doublings are accepted here: seed inside extra, which is not the record's seed, and
    // extra itself, which is not a member of the record.
    EXPECT_TRUE(nested.has_value());
}

TEST(AppDataFile, EveryValidShapeReadsAsItsTree) {
    // Two distinct keys, so that the text naming one wallet twice shows which of its values was
    // kept.
    const std::string k1 = "\"" + std::string(63, '0') + "1\"";
    const std::string k2 = "\"" + std::string(63, 'F') + "E\"";
    const std::string seed = "\"seed\":" + k1;
    const std::vector<std::string> texts = {
        "{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[]}",
        // members in another order, blanks between tokens
        " {\n \"validators\" : [ \"v\" ] , \"wallets_seq\":[\"a\"],\"wallets_map\":{\"a\":" + k2 +
            "}, " + seed + " } ",
        // a wallet named twice in the map: the last value counts
        "{" + seed + ",\"wallets_map\":{\"a\":" + k1 + ",\"a\":" + k2 +
            "},\"wallets_seq\":[\"a\",\"a\"],\"validators\":[]}",
        // other members of every kind, nesting the record's names, before and after
        "{\"x\":{\"seed\":1,\"wallets_map\":[null,true,1.5,-2,{\"validators\":{}}]}," + seed +
            ",\"wallets_map\":{\"b\":" + k2 +
            "},\"y\":[[],{}],\"wallets_seq\":[],\"z\":\"s\",\"validators\":[\"\\u00e9\\n\"],"
            "\"x\":false}",
        // escapes in names and texts
        "{" + seed + ",\"wallets_map\":{\"\\u0041\\\"\":" + k1 +
            "},\"wallets_seq\":[\"\\ud83d\\udcb0\"],\"validators\":[\"\\/\"]}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto data = appdata_from_json(text);
        ASSERT_TRUE(data.has_value()) << describe(data.error());
        // The library's tree is the referee. It also keeps the last value of a doubled name, so
        // for the wallet named twice both sides must end with k2.
        EXPECT_TRUE(same_record(*data, record_of(json::parse(text))));
    }
    // Shapes the record does not have fail however far into the text they stand.
    const std::vector<std::string> faults = {
        "[]",
        "{" + seed + ",\"wallets_map\":{\"a\":1},\"wallets_seq\":[],\"validators\":[]}",
        "{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[1],\"validators\":[]}",
        "{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[[\"v\"]]}",
        "{" + seed + ",\"wallets_map\":{\"a\":\"12\"},\"wallets_seq\":[],\"validators\":[]}",
        "{\"seed\":\"xyz\",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[]}",
        "{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[]} x",
        "{" + seed + ",\"wallets_map\":{},\"wallets_seq\":[],\"validators\":[],\"seed\":" + k2 +
            "}",
    };
    // The last two texts hold a full record before the fault, a stray x or a second seed, so a
    // reader that stopped once it had its four members would wrongly accept them.
    for (const auto& text : faults)
        EXPECT_FALSE(appdata_from_json(text).has_value()) << text;
}

TEST(AppDataFile, PaddingFollowsTheJsonLength) {
    // Validators of growing length move the JSON text across a block boundary.
    AppData data = AppData::new_empty();
    // One empty validator, so that its quotes are already in the base length and every letter
    // added below lengthens the text by exactly one byte.
    data.validators = {""};
    size_t base = appdata_to_json(data)->size();
    // Forty lengths in a row meet every remainder of 16 at least twice, wherever the base length
    // happens to start.
    for (size_t extra = 0; extra < 40; ++extra) {
        data.validators = {std::string(extra, 'u')};
        auto file = encrypt_appdata(data, "pw");
        ASSERT_TRUE(file.has_value());
        // The text is rounded up to whole blocks, and a text that already fills them gets no block
        // more: 32 bytes give 47 / 16 * 16 = 32, and 33 give 48 / 16 * 16 = 48.
        EXPECT_EQ(file->size(), (base + extra + 15) / 16 * 16);
        auto back = decrypt_appdata(*file, "pw");
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(same_record(*back, data));
    }
}

TEST(AppDataFile, TextThatIsNotUtf8IsNotWritten) {
    AppData data = AppData::new_empty();
    // The byte 0xFF occurs nowhere in UTF-8, so the text cannot be written as JSON and the
    // encryption must report that instead of returning a file.
    data.validators = {"http://\xff"};
    EXPECT_FALSE(encrypt_appdata(data, "pw").has_value());
}

// The referee for the piecewise writer: the whole record built as one ordered JSON tree and
// dumped at once, as the file was first written.
Result<std::string> dump_as_one_tree(const AppData& data) {
    // The ordered kind of tree keeps members as they were inserted; the plain kind would sort them
    // by name and could not stand for the file's layout.
    nlohmann::ordered_json tree = nlohmann::ordered_json::object();
    tree["seed"] = to_hex(data.seed);
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    std::vector<std::string> sequence;
    // The first pass fixes the order of the map: keys stand in the order of the list. For the list
    // C3, A1, B2 the map is written C3, A1, B2 too, whatever order it was filled in.
    data.wallets_seq.for_each([&](std::string_view address, const U256*) {
        sequence.emplace_back(address);
        // An address without a key stays in the list but gets no entry in the map. One listed
        // twice is assigned again, which keeps its first place.
        if (const U256* key = data.wallets_map.find(address); key != nullptr)
            map[std::string(address)] = to_hex(*key);
    });
    // The second pass adds the wallets that the list does not name, after the listed ones and in
    // the map's own order.
    data.wallets_map.for_each([&](std::string_view address, const U256& key) {
        if (!map.contains(address))
            map[std::string(address)] = to_hex(key);
    });
    tree["wallets_map"] = std::move(map);
    tree["wallets_seq"] = sequence;
    tree["validators"] = data.validators;
    // Strings are checked for UTF-8 only when they are dumped, and the library throws there. The
    // exception becomes a failure with its message, so that the two writers can be compared on
    // errors as well.
    try {
        return tree.dump();
    } catch (const nlohmann::ordered_json::exception& e) {
        return fail(FailureKind::Described, e.what());
    }
}

TEST(AppDataFile, JsonTextIsThatOfOneTreeDump) {
    // Every address gets this one key, so the rows differ only in which addresses are present,
    // their order and their spelling.
    const U256 key = hex(std::string(63, '0') + "7");
    struct Case {
        const char* name;
        std::vector<std::string> map;  // addresses in wallets_map
        std::vector<std::string> seq;
        std::vector<std::string> validators;
    };
    // The rows pair the map and the list in each way they can disagree, then try escapes and
    // broken UTF-8 in each place that holds free text. The literal after \x01 is split because the
    // c of "ctl" is a hex digit and would be read as part of the escape.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}},
        {"map and sequence agree", {"A1", "B2", "C3"}, {"C3", "A1", "B2"}, {"http://x"}},
        {"an address twice in the sequence", {"A1", "B2"}, {"B2", "A1", "B2"}, {}},
        {"addresses only in the sequence", {"A1"}, {"Z9", "A1", "Y8"}, {}},
        {"addresses only in the map", {"A1", "B2", "C3", "D4"}, {"C3"}, {}},
        {"text that needs escapes",
         {"q\"uote", "back\\slash", "tab\t",
          "\x01"
          "ctl",
          "\x7f"},
         {"\x01"
          "ctl",
          "q\"uote"},
         {"", "caf\xC3\xA9", "\xF0\x9F\x92\xB0", "line\nbreak", "/slash/"}},
        {"not UTF-8 in a node", {"A1"}, {"A1"}, {"http://\xff"}},
        {"not UTF-8 in an address", {"A1\xC3"}, {}, {}},
        {"not UTF-8 in the sequence", {}, {"ok", "\xE2\x82"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppData data = AppData::new_empty();
        data.seed = key;
        for (const auto& address : c.map)
            data.wallets_map.set(address, key);
        for (const auto& address : c.seq)
            data.wallets_seq.push_back(address);
        data.validators = c.validators;
        auto ours = appdata_to_json(data);
        auto referee = dump_as_one_tree(data);
        // Must stop the test on a mismatch, since the branch below reads the value or the error of
        // both sides.
        ASSERT_EQ(ours.has_value(), referee.has_value());
        if (ours) {
            EXPECT_EQ(*ours, *referee);
        } else {
            // Even the wording must agree, so the piecewise writer has to report bad text just as
            // the library does.
            EXPECT_EQ(describe(ours.error()), describe(referee.error()));
        }
    }
}

// A HOME of its own for the tests that save the account file.
struct TempHome {
    // Every save and load in a test goes through HOME, so this object must exist before the first
    // of them.
    TempHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tamzo-appdata-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::setenv("HOME", path.c_str(), 1);
    }
    // Removes the account and its lock file together. HOME is not set back, so a later test needs
    // its own TempHome before it saves.
    ~TempHome() { std::filesystem::remove_all(path); }
    [[nodiscard]] std::string account() const { return path + "/.tamzo-client/appdata.aes"; }
    std::string path;
};

// Saves a record together with wallets that are not in it yet, and compares the result with the
// plain save of a record that holds them. This is the promise that lets wallets be appended
// without adding them to the record first.
TEST(AppDataFile, WalletsSavedApartAreTheWalletsAdded) {
    struct Case {
        const char* name;
        U256 seed;
        uint64_t held;        // wallets the record holds
        uint64_t more;        // wallets saved apart
        bool address_in_map;  // the map names the first new address already, outside the list
    };
    // The rows vary where the new wallets join the old text: none to add, a few after ten, all of
    // them after an empty list, and an address that the map already holds.
    const std::vector<Case> cases = {
        {"nothing more", hex(std::string(32, '0') + "7" + std::string(31, '0')), 3, 0, false},
        {"a few more", hex(std::string(32, '0') + "C0FFEE" + std::string(26, '0')), 10, 5, false},
        // Over a megabyte of text: it is written and read back in many pieces.
        {"a thousand more", hex(std::string(60, '0') + "1234"), 0, 1000, false},
        {"one wallet over and over", from_u64(1), 2, 4, false},
        {"the map names one already", from_u64(2), 2, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        AppData data = AppData::new_empty();
        data.seed = c.seed;
        data.validators.push_back("http://caf\xC3\xA9:1/\"quoted\"");
        data.add_wallets(c.held);
        // Starts where the record's own wallets end: with 10 held and 5 more, these are the
        // wallets 10 .. 14.
        const std::vector<WalletKeys> more = derive_wallets(c.seed, c.held, c.more);
        if (c.address_in_map)
            data.wallets_map.set(more.front().address, more.front().private_key);
        ASSERT_TRUE(test::save_account(data, "pw", more).has_value());
        // Kept now, because the second save below replaces this file.
        const std::string apart = read_file(home.account()).value();

        AppData added = data;
        added.add_wallets(c.more);
        auto loaded = test::load_account("pw");
        ASSERT_TRUE(loaded.has_value()) << describe(loaded.error());
        // Compares the records as loaded, which must agree in every row; the comparison of bytes
        // further down leaves out the row with the address already in the map.
        EXPECT_TRUE(same_record(*loaded, added));
        ASSERT_TRUE(test::save_account(added, "pw").has_value());
        if (!c.address_in_map) {
            // Byte for byte the file of the record with the wallets added.
            EXPECT_EQ(read_file(home.account()).value(), apart);
        }
    }
}

// The check a save makes of its new file before it replaces the old one.
TEST(AppDataFile, AFileHoldsExactlyTheRecordItReadsAs) {
    TempHome home;
    AppData data = AppData::new_empty();
    data.seed = from_u64(11);
    data.add_wallets(400);  // some 80 kB of text: more than one piece of the reading
    data.validators.push_back("http://x\"y\":1");
    const auto more = derive_wallets(data.seed, 400, 2);
    const std::string path = home.path + "/file";
    // Writes the given bytes to a file and asks whether it holds the record plus the wallets in
    // with. The name is reused, so each call replaces the file of the one before.
    auto holds = [&](const std::string& file, const AppData& record,
                     std::span<const WalletKeys> with = {}) {
        EXPECT_TRUE(replace_file_atomically(path, file, 0600).has_value());
        return file_holds_record(path, "pw", record, with).has_value();
    };
    const std::string file = encrypt_appdata(data, "pw").value();
    EXPECT_TRUE(holds(file, data));
    AppData added = data;
    added.add_wallets(2);
    // The file has 402 wallets, the record 400 and the extra span 2, so they match only when the
    // two are counted together. The next line asks for the same 402 of a file that has 400.
    EXPECT_TRUE(holds(encrypt_appdata(added, "pw").value(), data, more));
    EXPECT_FALSE(holds(file, data, more));
    // Loading strips any zero bytes at the end and takes any layout of the same record.
    const std::string text = appdata_to_json(data).value();
    EXPECT_TRUE(holds(encrypted_account_text(text + std::string(40, '\0'), "pw"), data))
        << "zero blocks are padding";
    // The space after the zeros means they are no longer at the end, so they are not stripped and
    // stand inside the text, where JSON does not allow them.
    EXPECT_FALSE(holds(encrypted_account_text(text + std::string(40, '\0') + " ", "pw"), data))
        << "a zero byte within the text";
    // The plain JSON type sorts names, so both the members and the wallets in the map change their
    // order while the record stays the same.
    json reordered = json::parse(appdata_to_json(data).value());
    EXPECT_TRUE(holds(encrypted_account_text(" " + reordered.dump(1) + "\n", "pw"), data))
        << "members in another order, with blanks";

    std::vector<std::pair<const char*, AppData>> others;
    // Each entry is a copy of the record with one edit, so a refusal can be traced to that edit
    // alone.
    auto change = [&](const char* name, auto edit) {
        AppData other = data;
        edit(other);
        others.emplace_back(name, std::move(other));
    };
    change("another seed", [](AppData& d) { d.seed = from_u64(12); });
    // Changes the value under an address that exists, so the number and names of the wallets still
    // agree and only a comparison of the keys can notice it.
    change("a key changed", [](AppData& d) {
        d.wallets_map.set(d.wallets_map.canonical().front().address, from_u64(3));
    });
    change("an address less in the list", [](AppData& d) { d.wallets_seq.pop_back(); });
    change("an address more in the map", [](AppData& d) { d.wallets_map.set("A1", from_u64(3)); });
    // The first and last nodes differ, one built in and one added above, so the swap changes the
    // order but not the set.
    change("nodes in another order",
           [](AppData& d) { std::swap(d.validators.front(), d.validators.back()); });
    change("a node less", [](AppData& d) { d.validators.pop_back(); });
    // Each file is checked against both records. Accepting its own shows that it is readable, so
    // the refusal against the other comes from the difference and not from a damaged file.
    for (const auto& [name, other] : others) {
        EXPECT_FALSE(holds(encrypt_appdata(other, "pw").value(), data)) << name;
        EXPECT_TRUE(holds(encrypt_appdata(other, "pw").value(), other)) << name;
    }
    // A whole block less still leaves a length that can be decrypted, so here the missing end of
    // the text must be noticed, while the next line leaves a length that is no multiple of 16.
    EXPECT_FALSE(holds(file.substr(0, file.size() - 16), data)) << "cut at a block";
    EXPECT_FALSE(holds(file.substr(0, file.size() - 1), data)) << "cut inside a block";
    EXPECT_FALSE(holds(file + std::string(16, 'x'), data)) << "a block of noise after it";
    EXPECT_FALSE(holds(encrypt_appdata(data, "other").value(), data)) << "another password";
}

TEST(AppDataFile, ASaveThatFailsKeepsTheOldFile) {
    TempHome home;
    AppData data = AppData::new_empty();
    data.seed = from_u64(5);
    data.add_wallets(2);
    ASSERT_TRUE(test::save_account(data, "pw").has_value());
    const std::string before = read_file(home.account()).value();
    // Validators are the last member of the text, so the writer has already passed the seed and
    // all the wallets when it meets the bad byte.
    data.validators.push_back("http://\xff");
    // The extra wallets continue from index 2, after the two the record holds, as in a real
    // append.
    auto saved = test::save_account(data, "pw", derive_wallets(data.seed, 2, 3));
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(describe(saved.error()).find("UTF-8"), std::string::npos) << describe(saved.error());
    EXPECT_EQ(read_file(home.account()).value(), before);
    // No temp file is left beside the account and the lock file.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path + "/.tamzo-client"))
        names.insert(entry.path().filename().string());
    // The lock file is expected to stay after a save. An exact set also catches a temp file under
    // a name this test does not know.
    EXPECT_EQ(names, (std::set<std::string>{".lock", "appdata.aes"}));
}

TEST(AppDataRecord, NewRecordsCarryTheBuiltInNodes) {
    const std::vector<std::string> nodes = {"http://127.0.0.1:5772", "http://127.0.0.2:5772",
                                            "http://127.0.0.2:5773"};
    EXPECT_EQ(default_validators(), nodes);
    AppData empty = AppData::new_empty();
    // Empty refers to the account and not to its nodes: the record counts as empty although it
    // already lists three validators.
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.validators, nodes);
    EXPECT_TRUE(empty.wallets_seq.empty() && empty.wallets_map.empty());
    AppData random = AppData::new_random();
    EXPECT_FALSE(random.is_empty());
    EXPECT_EQ(random.validators, nodes);
    // A random seed takes at most 128 bits, although the type holds 256.
    EXPECT_LT(bit_length(random.seed), 129u);
    EXPECT_NE(AppData::new_random().seed, random.seed);
}

TEST(AppDataRecord, FromPhraseAsTheVectors) {
    for (const auto& v : load_vectors("phrases.json", "seed_value_from_phrase")) {
        SCOPED_TRACE(v["case"].get<std::string>());
        std::string phrase = v["input"]["phrase"];
        std::vector<std::string_view> words;
        // Splits at every single space and keeps empty words: two spaces in a row give an empty
        // word between them, and an empty phrase gives one empty word. The <= in the condition
        // lets a space at the end yield a last empty word, so the record sees the phrase exactly
        // as the vector has it.
        for (size_t start = 0, end; start <= phrase.size(); start = end + 1) {
            end = phrase.find(' ', start);
            if (end == std::string::npos)
                end = phrase.size();
            // The words are views into phrase, which must stay unchanged until from_phrase has
            // read them.
            words.push_back(std::string_view(phrase).substr(start, end - start));
        }
        auto data = AppData::from_phrase(words);
        if (!v["expected"]["ok"].get<bool>()) {
            EXPECT_FALSE(data.has_value());
            continue;
        }
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->seed, hex(v["expected"]["seed_value"]));
        // A phrase restores the seed alone; the wallets have to be added afterwards.
        EXPECT_TRUE(data->wallets_seq.empty());
        EXPECT_EQ(data->validators, default_validators());
    }
}

TEST(AppDataRecord, AddWalletsContinuesTheSequence) {
    for (const auto& v : load_vectors("wallets.json", "derive_wallets")) {
        SCOPED_TRACE(v["case"].get<std::string>());
        uint64_t offset = v["input"]["offset"];
        uint64_t count = v["input"]["count"];
        AppData data = AppData::new_empty();
        data.seed = hex(v["expected"]["seed_value"]);
        // Two steps must give what one step gives.
        data.add_wallets(offset / 2);
        // Takes the rest, so an odd offset loses nothing: 7 is added as 3 and 4. An offset of 0
        // makes both steps empty.
        data.add_wallets(offset - offset / 2);
        ASSERT_EQ(data.wallets_seq.size(), offset);
        data.add_wallets(count);
        ASSERT_EQ(data.wallets_seq.size(), offset + count);
        const json& wallets = v["expected"]["wallets"];
        // Each vector entry is a pair of address and key, numbered from the offset, so entry i
        // stands at offset + i in the list.
        for (uint64_t i = 0; i < count; ++i) {
            const std::string address = wallets[i][0];
            EXPECT_EQ(data.wallets_seq.at(offset + i), address);
            // Stops the test before the next line would dereference a missing key.
            ASSERT_NE(data.wallets_map.find(address), nullptr);
            EXPECT_EQ(*data.wallets_map.find(address), hex(wallets[i][1]));
        }
    }
}

TEST(AppDataRecord, AddValidatorComparesExactText) {
    AppData data = AppData::new_empty();
    // False means the node was listed already and nothing was added, which holds here for a
    // built-in node of the new record.
    EXPECT_FALSE(data.add_validator("http://127.0.0.1:5772"));
    EXPECT_TRUE(data.add_validator("HTTP://127.0.0.1:5772"));
    EXPECT_TRUE(data.add_validator("http://127.0.0.1:5772/"));
    EXPECT_FALSE(data.add_validator("http://127.0.0.1:5772/"));
    // Three built-in nodes and two spellings: the upper-case scheme and the slash at the end each
    // count as another node, and the repeat of the latter was refused.
    EXPECT_EQ(data.validators.size(), 5u);
    data.reset_validators();
    EXPECT_EQ(data.validators, default_validators());
}

TEST(AppDataRecord, MoveValidator) {
    struct Case {
        std::string url;
        // Counted from 1, and naming the place the node has after the move.
        uint64_t pos;
        AppData::Move outcome;
        std::vector<std::string> after;
    };
    const std::vector<std::string> start = {"a", "b", "c", "d"};
    using enum AppData::Move;
    // The node is taken out before it is put in: moving a to 4 leaves b, c, d and then places it
    // last. A move to its own place still counts as Moved. For four nodes 0 and 5 are out of
    // range, but an unlisted node is reported first, so x to 9 is NotListed.
    const std::vector<Case> cases = {
        {"c", 1, Moved, {"c", "a", "b", "d"}},
        {"a", 4, Moved, {"b", "c", "d", "a"}},
        {"b", 3, Moved, {"a", "c", "b", "d"}},
        {"d", 2, Moved, {"a", "d", "b", "c"}},
        {"b", 2, Moved, start},
        {"b", 0, OutOfRange, start},
        {"b", 5, OutOfRange, start},
        {"x", 1, NotListed, start},
        {"x", 9, NotListed, start},
    };
    for (const auto& c : cases) {
        AppData data = AppData::new_empty();
        data.validators = start;
        SCOPED_TRACE(c.url + " to " + std::to_string(c.pos));
        EXPECT_EQ(data.move_validator(c.url, c.pos), c.outcome);
        // Checked for the refused moves too, which must leave the order as it was.
        EXPECT_EQ(data.validators, c.after);
    }
}

}  // namespace
}  // namespace tamzo
