// A change of the account applied to the file as it stands under the lock, whatever another run
// did to it while this one was asking for the password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/base/files.hpp"
#include "src/commands/words.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"
#include "src/store/derived_wallets.hpp"
#include "tests/support/account_referee.hpp"
#include "tests/support/wallets.hpp"
#include "tests/unit/account_io.hpp"
#include "tests/unit/vectors.hpp"

namespace tamzo {
namespace {

namespace fs = std::filesystem;
using test::hex;

// The tests look for this node in the saved file to tell whether a change was written, so it must
// differ from the built-in nodes of a new record.
constexpr const char* kNewNode = "http://10.0.0.9:5772";

// Points HOME at a fresh folder, so that the account path, which is expanded from the user's home,
// lands there. HOME still names the removed folder after the destructor, so a test that touches
// the account needs a TempHome of its own.
struct TempHome {
    TempHome() {
        // mkdtemp writes the final name over the six X's in place, which is why the pattern is a
        // mutable string and not a constant.
        std::string pattern = (fs::temp_directory_path() / "tamzo-change-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::setenv("HOME", path.c_str(), 1);
    }
    ~TempHome() { fs::remove_all(path); }
    [[nodiscard]] fs::path account() const { return path / ".tamzo-client" / "appdata.aes"; }
    fs::path path;
};

// The two wallets are what the tests count on afterwards: a list of any other length means that a
// change lost or added some.
AppData initialised() {
    AppData data = AppData::new_random();
    data.add_wallets(2);
    return data;
}

// Returning true asks change_account to save the edited record; a change that returns false is
// left unwritten. The lambda gets the record as read under the lock, not one read earlier.
Result<bool> add_new_node(const TypedPassword& typed) {
    return change_account(typed, [](AppData& data) -> Result<bool> {
        data.add_validator(kNewNode);
        return true;
    });
}

// Compares the exact text, as the account itself does when it adds a node.
bool lists(const AppData& data, const std::string& node) {
    return std::find(data.validators.begin(), data.validators.end(), node) != data.validators.end();
}

// One row of the table below. The failure and the state of the file are separate columns because a
// refused change must still leave a file that opens, though perhaps with another password than the
// one typed.
struct NodeChangeCase {
    const char* name;
    const char* typed;                     // the password typed for the change
    std::function<void()> meanwhile;       // what another run does before the lock is taken
    std::optional<FailureKind> failure;    // the expected failure, or none for success
    const char* password_after;            // the password that opens the file afterwards, or null
    std::vector<std::string> nodes_after;  // nodes the file must list afterwards
};

TEST(AppDataChange, AppliesToTheFileAsItIsUnderTheLock) {
    const std::string other_node = "http://10.0.0.8:5772";
    // The rows differ in what the typed password can open. "pw" opened the file as it was seen, so
    // its failing later means PasswordChanged; "typo" opens neither the seen file nor the new one,
    // so it stays WrongPassword even when the password changed too. A missing file is NoAccount
    // whatever was typed.
    const std::vector<NodeChangeCase> cases = {
        {"nothing happened", "pw", [] {}, std::nullopt, "pw", {kNewNode}},
        {"wrong password", "typo", [] {}, FailureKind::WrongPassword, "pw", {}},
        {"another run added a node",
         "pw",
         [&] {
             // Loads and saves the whole record as a second run would, so the change under test
             // has to add its node to this newer list and keep the other one.
             AppData data = test::load_account("pw").value();
             data.add_validator(other_node);
             // An ASSERT here returns from the lambda only, so the body of the case still runs
             // after a failure.
             ASSERT_TRUE(test::save_account(data, "pw").has_value());
         },
         std::nullopt,
         "pw",
         {kNewNode, other_node}},
        {"another run changed the password",
         "pw",
         [] { ASSERT_TRUE(test::save_account(test::load_account("pw").value(), "new")); },
         FailureKind::PasswordChanged,
         "new",
         {}},
        {"another run changed the password, and this one was mistyped",
         "typo",
         [] { ASSERT_TRUE(test::save_account(test::load_account("pw").value(), "new")); },
         FailureKind::WrongPassword,
         "new",
         {}},
        {"another run dropped the account",
         "pw",
         [] { ASSERT_EQ(::unlink(expand_user_path(kAppDataPath).value().c_str()), 0); },
         FailureKind::NoAccount,
         nullptr,
         {}},
    };
    for (const NodeChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no case starts from what another run did in the one
        // before.
        TempHome home;
        ASSERT_TRUE(test::save_account(initialised(), "pw").has_value());
        // The state of the file has to be taken before the other run acts: it is what lets a
        // changed password be told from a mistyped one.
        TypedPassword typed{Secret(c.typed), SeenAccount::now()};
        c.meanwhile();
        // Read after the other run and not before it, because a failed change must keep that run's
        // file. For the dropped account both readings fall back to the empty text.
        std::string before = read_file(home.account()).value_or("");

        auto done = add_new_node(typed);

        if (!c.failure) {
            EXPECT_TRUE(done.has_value()) << describe(done.error());
        } else {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error().kind, *c.failure);
            // A failed change writes nothing.
            EXPECT_EQ(read_file(home.account()).value_or(""), before);
        }
        // No password opens the account because it was dropped, and the failed change must not
        // have made it again.
        if (c.password_after == nullptr) {
            EXPECT_FALSE(fs::exists(home.account()));
            continue;
        }
        auto after = test::load_account(c.password_after);
        ASSERT_TRUE(after.has_value()) << describe(after.error());
        // No row touches the wallets, so both from initialised() must survive the other run and
        // the change alike.
        EXPECT_EQ(after->wallets_seq.size(), 2u);
        for (const auto& node : c.nodes_after)
            EXPECT_TRUE(lists(*after, node)) << node;
        // Equal bytes were checked above; this also covers the other run's file, which opens with
        // its own password and must lack the node.
        if (c.failure) {
            EXPECT_FALSE(lists(*after, kNewNode));
        }
    }
}

// What was seen of the file before the prompt: no file kept open across it, and a file that did
// not change keeps the failure of its own text.
TEST(SeenAccount, KeepsNoFileOpenAndTellsAChangedFile) {
    TempHome home;
    // Counts the entries of /proc/self/fd, so it works on Linux only. Listing the folder opens a
    // descriptor too, but it does so in both counts and cancels out.
    auto open_files = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_files();
    // Well-formed JSON with a valid seed but no wallets_seq or validators, so it decrypts with the
    // right password and fails only when the record is read.
    const std::string damaged = R"({"seed":")" + std::string(64, '1') + R"(","wallets_map":{}})";
    // The damaged text goes in past save_account, so the test makes the account folder itself.
    fs::create_directories(home.account().parent_path());
    ASSERT_TRUE(
        replace_file_atomically(home.account(), encrypted_account_text(damaged, "pw"), 0600));
    TypedPassword typed{Secret("pw"), SeenAccount::now()};
    // The SeenAccount is still alive inside typed here, so a descriptor it held would show in the
    // count.
    EXPECT_EQ(open_files(), before);

    auto read = read_account(typed);
    ASSERT_FALSE(read.has_value());
    // The file is the one that was seen, so the fault lies in its text and must not be reported as
    // a changed password.
    EXPECT_EQ(read.error().kind, FailureKind::CorruptAccount);
    EXPECT_NE(describe(read.error()).find("missing member"), std::string::npos);

    // Another run put a good account in its place with another password: the first and last
    // blocks seen still open with the typed one.
    ASSERT_TRUE(test::save_account(initialised(), "new").has_value());
    // The same typed value is used again on purpose: its view of the file is now out of date, and
    // only comparing it with the present file gives the right failure.
    auto changed = read_account(typed);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().kind, FailureKind::PasswordChanged);
}

TEST(DerivedWallets, FollowTheSequenceWhereverTheRecordMoves) {
    const U256 seed = hex(std::string(40, '0') + "0123456789ABCDEF01234567");
    const U256 other = from_u64(99);
    // Room for four wallets from index 3, that is 3, 4, 5 and 6, so end() can reach 7 and no
    // further.
    auto derived = DerivedWallets::reserve(seed, 3, 4);
    ASSERT_TRUE(derived.has_value());
    derived->derive_until(100);  // no more than the room taken
    EXPECT_EQ(derived->end(), 7u);
    // The form of std::equal with both ends also compares the lengths, so a short span cannot pass
    // as a matching prefix.
    auto same = [](std::span<const WalletKeys> a, const std::vector<WalletKeys>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.address == y.address && x.private_key == y.private_key;
        });
    };
    EXPECT_TRUE(same(derived->wallets(3, 4), derive_wallets(seed, 3, 4)));
    // holds() wants the whole range inside 3 .. 6. Two from 5 end at 6 and fit; three from 5 would
    // need 7, and one from 2 starts too early. The right range of another seed is refused as well.
    EXPECT_TRUE(derived->holds(seed, 3, 4));
    EXPECT_TRUE(derived->holds(seed, 5, 2));
    EXPECT_FALSE(derived->holds(seed, 5, 3));
    EXPECT_FALSE(derived->holds(seed, 2, 1));
    EXPECT_FALSE(derived->holds(other, 3, 4));
    struct Step {
        const char* name;
        U256 seed;
        uint64_t first;
    };
    // Where another run may have left the record meanwhile: a little further, far further,
    // back (dropped and made again from the same phrase), or another seed altogether.
    const std::vector<Step> steps = {
        {"two more", seed, 5}, {"far on", seed, 40}, {"back", seed, 1}, {"another seed", other, 2}};
    // The steps run on one object, each starting where the last left it: the first move, from 3 to
    // 5, overlaps wallets 5 and 6 already derived, the next jumps past them all, and the third
    // goes backwards.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        derived->start_at(step.seed, step.first);
        // The room is still four wallets, so this target fills it exactly from the new start.
        derived->derive_until(step.first + 4);
        // An ASSERT, so that wallets() is not asked below for a range that is not held.
        ASSERT_TRUE(derived->holds(step.seed, step.first, 4));
        EXPECT_TRUE(
            same(derived->wallets(step.first, 4), derive_wallets(step.seed, step.first, 4)));
    }
}

TEST(DerivedWallets, ACountBeyondMemoryFailsBeforeAnyWork) {
    // The count is the largest a uint64_t can hold, so the room must be refused at the
    // reservation; deriving first would never end. The message repeats the count in full.
    auto derived = DerivedWallets::reserve(from_u64(5), 0, UINT64_MAX);
    ASSERT_FALSE(derived.has_value());
    EXPECT_EQ(describe(derived.error()),
              "Custom { kind: Other, error: \"not enough memory for 18446744073709551615 more "
              "wallets\" }");
}

// `wallet more` on the account as it was read when the password was typed, while another run
// changed it before the lock was taken.
TEST(AppendWallets, AppendsToTheAccountAsItIsUnderTheLock) {
    const U256 other_seed = from_u64(77);
    // One row: what the other run does, and what the appended wallets must then continue from.
    struct AppendCase {
        const char* name;
        std::function<void()> meanwhile;
        std::optional<FailureKind> failure;  // the expected failure, or none for success
        const char* password_after;          // the password that opens the file afterwards, or null
        size_t wallets_before;               // wallets of the account's seed before the 3 appended
        bool other_seed_after;
    };
    // The successful rows check that the seed and the offset both come from the file under the
    // lock. With four wallets added meanwhile the list grows from 2 + 4 to 9; with the account
    // made again from another seed it grows from 1 to 4.
    const std::vector<AppendCase> cases = {
        {"nothing happened", [] {}, std::nullopt, "pw", 2, false},
        {"another run added wallets",
         [] {
             AppData data = test::load_account("pw").value();
             data.add_wallets(4);
             ASSERT_TRUE(test::save_account(data, "pw").has_value());
         },
         std::nullopt, "pw", 6, false},
        {"the account was made again from another seed",
         [&] {
             // Same password but another seed, so wallets derived from the record read at the
             // prompt would belong to the wrong account.
             AppData data = AppData::new_empty();
             data.seed = other_seed;
             data.add_wallets(1);
             ASSERT_TRUE(test::save_account(data, "pw").has_value());
         },
         std::nullopt, "pw", 1, true},
        {"another run changed the password",
         [] { ASSERT_TRUE(test::save_account(test::load_account("pw").value(), "new")); },
         FailureKind::PasswordChanged, "new", 2, false},
        {"another run dropped the account",
         [] { ASSERT_EQ(::unlink(expand_user_path(kAppDataPath).value().c_str()), 0); },
         FailureKind::NoAccount, nullptr, 0, false},
        {"the account was emptied",
         [] { ASSERT_TRUE(test::save_account(AppData::new_empty(), "pw").has_value()); },
         FailureKind::EmptyAccount, "pw", 0, false},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const AppData first = initialised();
        ASSERT_TRUE(test::save_account(first, "pw").has_value());
        TypedPassword typed{Secret("pw"), SeenAccount::now()};
        // Read before the other run acts, so in most rows this copy is out of date by the time
        // append_wallets gets it.
        AppData as_typed = test::load_account("pw").value();
        c.meanwhile();
        std::string before = read_file(home.account()).value_or("");

        // Both values are moved in, so neither may be used after this call.
        auto done = append_wallets(TypedAccount{std::move(typed), std::move(as_typed)}, 3);

        if (!c.failure) {
            EXPECT_TRUE(done.has_value()) << describe(done.error());
        } else {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error().kind, *c.failure);
            EXPECT_EQ(read_file(home.account()).value_or(""), before);
            // Equal bytes already show that nothing was appended, so a failing row ends here.
            continue;
        }
        auto after = test::load_account(c.password_after);
        ASSERT_TRUE(after.has_value()) << describe(after.error());
        const U256 seed = c.other_seed_after ? other_seed : first.seed;
        // Derived from index 0, so the check covers the older wallets and the three new ones, with
        // no gap or repeat where they meet.
        const auto expected = derive_wallets(seed, 0, c.wallets_before + 3);
        ASSERT_EQ(after->wallets_seq.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(after->wallets_seq.at(i), to_hex(expected[i].address)) << i;
            // Must stop the test when the address has no key, because the next line dereferences
            // the result.
            ASSERT_NE(after->wallets_map.find(after->wallets_seq.at(i)), nullptr) << i;
            EXPECT_EQ(*after->wallets_map.find(after->wallets_seq.at(i)), expected[i].private_key);
        }
    }
}

TEST(AppDataChange, EmptyAccountIsRefusedAndAChangeLeftUndoneWritesNothing) {
    TempHome home;
    ASSERT_TRUE(test::save_account(AppData::new_empty(), "pw").has_value());
    // Builds a change that edits the record in either case and differs only in its answer: true to
    // save, false to decline.
    auto saved_unless_declined = [](bool declined) {
        return [declined](AppData& data) -> Result<bool> {
            data.add_validator(kNewNode);
            return !declined;
        };
    };
    // The change would be saved if it ran, so the failure can come only from
    // change_initialised_account refusing a record without a seed.
    auto empty = change_initialised_account(test::typed("pw"), saved_unless_declined(false));
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(describe(empty.error()), "Custom { kind: Other, error: \"empty appdata\" }");

    ASSERT_TRUE(test::save_account(initialised(), "pw").has_value());
    // The inode tells a rewrite from no write at all: an atomic replacement puts a new file under
    // the name, even when its bytes equal the old ones.
    struct stat before {};
    ASSERT_EQ(::stat(home.account().c_str(), &before), 0);
    // A change that declines says so, and nothing of what it did to the record is written.
    auto declined = change_account(test::typed("pw"), saved_unless_declined(true));
    // Declining is a success that carries false, not a failure.
    ASSERT_TRUE(declined.has_value());
    EXPECT_FALSE(*declined);
    struct stat after {};
    ASSERT_EQ(::stat(home.account().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a declined change rewrote the file";
    EXPECT_FALSE(lists(test::load_account("pw").value(), kNewNode));
}

}  // namespace
}  // namespace tamzo
