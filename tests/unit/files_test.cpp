// Data paths, whole-file replacement and the rules of a hidden console line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/secret.hpp"
#include "src/base/console.hpp"
#include "src/base/files.hpp"
#include "src/commands/words.hpp"

namespace tamzo {
namespace {

namespace fs = std::filesystem;

// Checks path resolution, whole-file replacement and hidden-line parsing, mostly against real
// files in a fresh folder that each test makes and deletes through TempFolder. The path tests set
// HOME for the whole process, so each one sets it before it resolves anything. The replacement
// tests write, read back, then compare mode, owner and content; a folder count of one entry shows
// that no temp file was left. The hidden-line tests touch no files and run tables of raw input
// against the expected password or report.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tamzo-files-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, which is why the pattern is a writable local
        // string. The pointer it returns is into that string, so the path is copied out before the
        // string ends.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with st_mode 0100600 gives 0600. stat follows links, so for a link this is the mode of its
// target. A failed stat is reported but does not stop the test, and the zeroed struct then yields
// 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(ResolveUserPath, HomeRelativePathsCreateTheirFolder) {
    TempFolder temp;
    fs::path home = temp.path() / "missing" / "home";
    // Two levels are absent here, so the call has to create the home folder itself as well as the
    // one inside it.
    ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
    auto path = resolve_user_path("~/.tamzo-client/appdata.aes");
    ASSERT_TRUE(path.has_value()) << describe(path.error());
    EXPECT_EQ(*path, (home / ".tamzo-client/appdata.aes").string());
    EXPECT_TRUE(fs::is_directory(home / ".tamzo-client"));
    EXPECT_EQ(mode_of(home / ".tamzo-client"), 0700u);
    EXPECT_FALSE(fs::exists(*path));

    // An existing folder keeps its mode.
    fs::permissions(home / ".tamzo-client", fs::perms(0755));
    // A second file in the same folder: the 0700 used on creation must not be applied again over
    // the 0755 set above.
    ASSERT_TRUE(resolve_user_path("~/.tamzo-client/coins.cache").has_value());
    EXPECT_EQ(mode_of(home / ".tamzo-client"), 0755u);
}

TEST(ResolveUserPath, OtherTextsAreUsedUnchanged) {
    TempFolder temp;
    // A HOME that does not exist makes a wrong expansion visible: were a lone "~" treated as the
    // home folder, the result would differ from the text.
    ASSERT_EQ(::setenv("HOME", "/nonexistent-home", 1), 0);
    for (std::string text :
         {(temp.path() / "a/b/file").string(), std::string("~"), std::string("relative-file")}) {
        auto path = resolve_user_path(text);
        ASSERT_TRUE(path.has_value()) << text;
        EXPECT_EQ(*path, text);
    }
    // Parent folders are created for a plain path too, not just for one under the home folder.
    EXPECT_TRUE(fs::is_directory(temp.path() / "a/b"));
    EXPECT_FALSE(fs::exists("/nonexistent-home"));
}

TEST(ResolveUserPath, EmptyHomeFallsBackToThePasswordDatabase) {
    // An empty HOME is treated like an unset one; used as it stands, it would turn "~/." into
    // "/.", a path at the root.
    ASSERT_EQ(::setenv("HOME", "", 1), 0);
    // Only the resolution is checked: the relative rest names a folder that already exists.
    auto path = resolve_user_path("~/.");
    ASSERT_TRUE(path.has_value()) << describe(path.error());
    EXPECT_TRUE(path->starts_with("/")) << *path;
    EXPECT_TRUE(path->ends_with("/.")) << *path;
}

// The lock and the temp files go beside the file; a bare name lies in the working folder.
TEST(FolderOf, TheFolderThatHoldsAPath) {
    EXPECT_EQ(folder_of("/home/u/.tamzo-client/coins.cache"), "/home/u/.tamzo-client");
    EXPECT_EQ(folder_of("data/coins.cache"), "data");
    EXPECT_EQ(folder_of("coins.cache"), ".");
    // Simply cutting at the last slash would leave an empty text here, so the root folder is a
    // case of its own, as is the bare name above.
    EXPECT_EQ(folder_of("/coins.cache"), "/");
}

TEST(ReplaceFileAtomically, WritesWithTheModeAndLeavesNoTempFile) {
    TempFolder temp;
    std::string target = (temp.path() / "file").string();
    ASSERT_TRUE(replace_file_atomically(target, "first", 0600).has_value());
    // value_or turns a failed read into a plain mismatch, so the test reports it instead of
    // touching a value that is not there.
    EXPECT_EQ(read_file(target).value_or(""), "first");
    EXPECT_EQ(mode_of(target), 0600u);
    // The mode the user gave the file afterwards stays; the mode given is that of a new file.
    fs::permissions(target, fs::perms(0640));
    ASSERT_TRUE(replace_file_atomically(target, "second", 0600).has_value());
    EXPECT_EQ(read_file(target).value_or(""), "second");
    EXPECT_EQ(mode_of(target), 0640u);
    // The iterator leaves out only "." and "..", so a leftover temp file would be counted although
    // its name starts with a dot.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, AVetoKeepsTheOldFile) {
    TempFolder temp;
    std::string target = (temp.path() / "file").string();
    ASSERT_TRUE(replace_file_atomically(target, "old", 0600).has_value());
    std::string seen;
    // The callback runs once the temp file holds the whole new content but before it takes the
    // target's place. That is why it can read "new" there while its failure still leaves "old" in
    // the target.
    auto veto = [&](const std::string& temp_path) -> Status {
        seen = read_file(temp_path).value_or("");
        EXPECT_EQ(fs::path(temp_path).parent_path(), temp.path());
        // The folder lock's clean-up must know the temp files the writer really makes.
        EXPECT_TRUE(is_replacement_temp_name(fs::path(temp_path).filename().string()));
        return std::unexpected(Failure(FailureKind::Other, "no"));
    };
    auto result = replace_file_atomically(target, "new", 0600, veto);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, "no");
    EXPECT_EQ(seen, "new");
    EXPECT_EQ(read_file(target).value_or(""), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, OnlyItsOwnTempNamesCountAsLeftovers) {
    // The accepted form is a dot, a file name, ".tmp-" and exactly six characters. The refused
    // names below each miss one part: no leading dot, no file name, five characters or seven.
    for (const char* name : {".appdata.aes.tmp-Ab12Cd", ".coins.cache.tmp-xyz789", ".f.tmp-000000"})
        EXPECT_TRUE(is_replacement_temp_name(name)) << name;
    for (const char* name : {".lock", "appdata.aes", "coins.cache", "appdata.aes.tmp-Ab12Cd",
                             ".appdata.aes.tmp-Ab12C", ".tmp-Ab12Cd", ".appdata.aes.tmp-Ab12Cde"})
        EXPECT_FALSE(is_replacement_temp_name(name)) << name;
    EXPECT_TRUE(is_replacement_temp_of(".appdata.aes.tmp-Ab12Cd", "appdata.aes"));
    // The whole file name has to match. "appdata.ae" is only a prefix of "appdata.aes", so a test
    // for a common start would wrongly claim the first name in this list.
    for (const char* name : {".appdata.aes.tmp-Ab12Cd", ".xappdata.aes.tmp-Ab12Cd",
                             ".appdata.aes.tmp-Ab12C", ".appdata.aesx.tmp-Ab12Cd"})
        EXPECT_FALSE(is_replacement_temp_of(name, "appdata.ae")) << name;
}

TEST(ReplaceFileAtomically, ThroughLinksTheFinalTargetIsReplacedAndTheLinksStay) {
    TempFolder temp;
    fs::create_directories(temp.path() / "home");
    fs::create_directories(temp.path() / "disk" / "kept");
    const fs::path target = temp.path() / "disk" / "kept" / "account.bin";
    const fs::path hop = temp.path() / "disk" / "hop";
    const fs::path link = temp.path() / "home" / "appdata.aes";
    // A relative link to a relative link, the target not made yet.
    fs::create_symlink("kept/account.bin", hop);
    // Each relative text is resolved from the folder of its own link: home/../disk/hop leads to
    // disk/hop, whose text then leads to disk/kept/account.bin.
    fs::create_symlink("../disk/hop", link);
    // Spelled through the links' own texts, which the kernel resolves as it would.
    EXPECT_EQ(fs::weakly_canonical(final_link_target(link.string()).value()), target);
    // The first round creates the target through the links and the second replaces it; a rename
    // onto the link's own name would destroy the link in either round.
    for (const char* content : {"first", "second"}) {
        std::string temp_seen;
        auto seen = [&](const std::string& temp_path) -> Status {
            temp_seen = temp_path;
            return {};
        };
        ASSERT_TRUE(replace_file_atomically(link.string(), content, 0600, seen).has_value());
        // The temp file lay beside the target, so the rename stayed within its file system.
        EXPECT_TRUE(fs::equivalent(fs::path(temp_seen).parent_path(), target.parent_path()));
        // The temp file is named after the final target, not after the link the caller passed.
        // Clean-up of leftovers has to search by that name, in that folder.
        EXPECT_TRUE(is_replacement_temp_of(fs::path(temp_seen).filename().string(), "account.bin"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(hop));
        EXPECT_EQ(read_file(target.string()).value_or(""), content);
    }
    EXPECT_EQ(mode_of(target), 0600u);
    // One entry each: the target alone in its folder and the link alone in its own, so nothing was
    // left at either end.
    for (const auto& folder : {target.parent_path(), link.parent_path()})
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // A file that is no link is its own target; a loop of links has none.
    EXPECT_EQ(final_link_target(target.string()).value(), target.string());
    // The link names itself, so following it never reaches a file. The call must give up with an
    // error instead of going round for ever.
    fs::create_symlink("loop", temp.path() / "loop");
    auto loop = replace_file_atomically((temp.path() / "loop").string(), "x", 0600);
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(describe(loop.error()), "Too many levels of symbolic links (os error 40)");
}

struct Owner {
    uid_t user;
    gid_t group;
    unsigned mode;
};

// User, group and mode come from a single stat, so they describe the same file even if the path is
// replaced between two calls.
Owner owner_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

TEST(ReplaceFileAtomically, RootGivesTheNewFileTheOldOnesOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    TempFolder temp;
    const std::string target = (temp.path() / "file").string();
    ASSERT_TRUE(replace_file_atomically(target, "first", 0600).has_value());
    // chown takes plain numbers, so no such account need exist. User and group differ so that a
    // mix-up of the two would show below.
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(replace_file_atomically(target, "second", 0600).has_value());
    const Owner after = owner_of(target);
    EXPECT_EQ(after.user, 4321u);
    EXPECT_EQ(after.group, 4322u);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_EQ(read_file(target).value_or(""), "second");
}

TEST(ReplaceFileAtomically, AnOrdinaryUserKeepsTheFileItCannotGiveAway) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user and to become a third";
    constexpr int kCannotReach = 3;
    TempFolder temp;
    // Creating the temp file and renaming it over the target need write and search permission on
    // the folder, not ownership of the target. perms::all is 0777 without the sticky bit, which
    // would stop another user from replacing the file.
    fs::permissions(temp.path(), fs::perms::all);
    const std::string target = (temp.path() / "file").string();
    ASSERT_TRUE(replace_file_atomically(target, "theirs", 0666).has_value());
    ASSERT_EQ(::chown(target.c_str(), 4321, 4321), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, as its gtest results would not reach the parent:
    // 0 saved, 1 save failed, 2 could not change user, 3 folder out of reach. It leaves by _Exit
    // so that TempFolder's destructor does not delete the folder the parent still needs.
    if (child == 0) {
        // The group has to change first, since after setuid the process no longer has the right to
        // change it.
        if (::setgid(5432) != 0 || ::setuid(5432) != 0)
            std::_Exit(2);
        if (::access(temp.path().c_str(), W_OK | X_OK) != 0)
            std::_Exit(kCannotReach);
        std::_Exit(replace_file_atomically(target, "mine", 0600).has_value() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotReach)
        GTEST_SKIP() << "a user other than root cannot reach " << temp.path()
                     << " here: a folder above it is closed to others";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed where the owner could not be kept";
    const Owner after = owner_of(target);
    // The new file belongs to the user who wrote it, because giving it to 4321 takes root. The old
    // mode 0666 is still carried over in place of the 0600 passed in.
    EXPECT_EQ(after.user, 5432u);
    EXPECT_EQ(after.mode, 0666u);
    EXPECT_EQ(read_file(target).value_or(""), "mine");
}

TEST(ReplaceFileAtomically, ContentInPieces) {
    TempFolder temp;
    const std::string target = (temp.path() / "file").string();
    auto write = [](const ContentPut& put) -> Status {
        // The empty piece in the middle adds nothing and must not be taken for the end of the
        // content. A failed put is returned at once, so no later piece is written after it.
        for (const char* piece : {"one ", "", "two ", "three"}) {
            if (auto done = put(piece); !done)
                return done;
        }
        return {};
    };
    ASSERT_TRUE(replace_file_atomically(target, write, 0600).has_value());
    EXPECT_EQ(read_file(target).value_or(""), "one two three");
    // A writer's failure is the replacement's, and the old file stays.
    auto fails = [](const ContentPut& put) -> Status {
        (void)put("half");
        return std::unexpected(Failure(FailureKind::Other, "stopped"));
    };
    auto result = replace_file_atomically(target, fails, 0600);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, "stopped");
    // "half" had already been put when the writer failed, yet it reached only the temp file, which
    // is then removed.
    EXPECT_EQ(read_file(target).value_or(""), "one two three");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, FailuresCarryTheSystemText) {
    TempFolder temp;
    auto result =
        replace_file_atomically((temp.path() / "no/such/folder/file").string(), "x", 0600);
    ASSERT_FALSE(result.has_value());
    // Replacement does not create missing folders; resolve_user_path does that beforehand.
    EXPECT_EQ(describe(result.error()), "No such file or directory (os error 2)");
    auto missing = read_file((temp.path() / "nothing").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(describe(missing.error()), "No such file or directory (os error 2)");
}

TEST(ReplaceFileAtomically, ConcurrentWritersNeverShareATempFile) {
    TempFolder temp;
    std::string target = (temp.path() / "cache").string();
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the totals are read only
    // after every join.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each writer's content is whole and recognisable; a shared temp file would mix them.
            std::string content(4096 + t, static_cast<char>('a' + t));
            for (int r = 0; r < kRounds; ++r) {
                if (!replace_file_atomically(target, content, 0600))
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0);
    std::string final_content = read_file(target).value_or("");
    // Guards the subtraction below: a shorter or unreadable file would wrap the unsigned
    // difference to a huge number.
    ASSERT_GE(final_content.size(), 4096u);
    // The length names the last writer: 4098 bytes give t = 2, so every byte must be 'c'. Any
    // mixture of two writers fails the comparison.
    size_t t = final_content.size() - 4096;
    EXPECT_EQ(final_content, std::string(4096 + t, static_cast<char>('a' + t)));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(HiddenLine, TerminatorAndCtrlURules) {
    struct Case {
        std::string raw;
        std::string password;
    };
    // One "\n" is removed, then at most one "\r" before it, so "abc\r\r\n" keeps a "\r".
    // Everything up to the last \x15 is dropped, while other spaces and a "\r" inside the line
    // stay. Some literals are split because a hex escape would swallow a following b or c as
    // another digit.
    const std::vector<Case> cases = {
        {"abc\r\n", "abc"},
        {"abc\n", "abc"},
        {"\n", ""},
        {"\r\n", ""},
        {" a b  \n", " a b  "},
        {"old\x15new\n", "new"},
        {"a\x15"
         "b\x15"
         "c\r\n",
         "c"},
        {"old\x15\n", ""},
        {"a\rb\n", "a\rb"},
        {"abc\r\r\n", "abc\r"},
        {"p\xc3\xa4ss\n", "p\xc3\xa4ss"},
    };
    for (const auto& c : cases) {
        auto password = finish_hidden_line(Secret(c.raw));
        ASSERT_TRUE(password.has_value()) << c.raw;
        EXPECT_EQ(password->view(), c.password);
    }
}

TEST(HiddenLine, FailuresOfTheRead) {
    struct Case {
        std::string raw;
        std::string report;
    };
    // Input that ends without a newline is an error even when it holds text. "a\xc3" lacks the
    // newline and also stops inside a two-byte character; it reports the invalid text, so that
    // check comes before the one for the ending.
    const std::vector<Case> cases = {
        {"", "Custom { kind: UnexpectedEof, error: \"unexpected end of file\" }"},
        {"abc", "Custom { kind: UnexpectedEof, error: \"unexpected end of file\" }"},
        {"a\xff\n", "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }"},
        {"a\xc3", "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }"},
    };
    for (const auto& c : cases) {
        auto password = finish_hidden_line(Secret(c.raw));
        ASSERT_FALSE(password.has_value()) << c.raw;
        EXPECT_EQ(describe(password.error()), c.report);
    }
}

}  // namespace
}  // namespace tamzo
