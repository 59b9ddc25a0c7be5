// The data folder lock: one holder at a time, a bounded wait, and nothing left behind by a
// holder that dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/commands/account_access.hpp"
#include "src/commands/words.hpp"
#include "src/store/folder_lock.hpp"

namespace tamzo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes the folder lock from two sides, within one process and across a fork, and checks both the
// bounded wait and the clean-up that comes with acquiring. Each test works in its own temporary
// folder, deleted when LockFolder goes out of scope. Leftover temp files are planted by hand, then
// one successful acquire must remove them and spare everything else, also where a data file is a
// link into another folder.
struct LockFolder {
    LockFolder() {
        std::string pattern = (fs::temp_directory_path() / "tamzo-lock-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~LockFolder() { fs::remove_all(path); }
    fs::path path;
};

TEST(FolderLock, SecondHolderWaitsThenFailsWithOneClearLine) {
    LockFolder folder;
    auto first = FolderLock::acquire(folder.path);
    ASSERT_TRUE(first.has_value());
    // The lock also holds against a second attempt from the same process; the 50ms limit makes it
    // fail soon instead of waiting for the first holder.
    auto second = FolderLock::acquire(folder.path, 50ms);
    ASSERT_FALSE(second.has_value());
    ASSERT_EQ(second.error().kind, FailureKind::Busy);
    EXPECT_EQ(describe(second.error()),
              "Custom { kind: Other, error: \"Another tamzo-client run is changing the account; "
              "try again once it has finished.\" }");

    first = FolderLock::acquire(folder.path / "elsewhere");  // fails: no such folder
    EXPECT_FALSE(first.has_value());                         // ...and the old lock is released
    EXPECT_TRUE(FolderLock::acquire(folder.path, 50ms).has_value());
}

TEST(FolderLock, KilledHolderDoesNotBlockAndItsTempFilesGo) {
    LockFolder folder;
    // The child sends one byte after it has tried for the lock and written its files. The parent's
    // read blocks until then, so the parent cannot take the lock first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = FolderLock::acquire(folder.path);
        // The unnamed stream is closed at the end of its statement, so the content is on file
        // before the byte is sent.
        std::ofstream(folder.path / ".coins.cache.tmp-abc123") << "{\"1\":[";
        std::ofstream(folder.path / ".appdata.aes.tmp-xyz789") << "partial";
        char byte = held ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    EXPECT_FALSE(FolderLock::acquire(folder.path, 20ms).has_value());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    std::ofstream(folder.path / "coins.cache") << "{}";
    // SIGKILL gave the child no chance to unlock or tidy up, and waitpid has confirmed its end.
    // This acquire must therefore succeed and remove both temp files itself.
    ASSERT_TRUE(FolderLock::acquire(folder.path, 1s).has_value());
    EXPECT_FALSE(fs::exists(folder.path / ".coins.cache.tmp-abc123"));
    EXPECT_FALSE(fs::exists(folder.path / ".appdata.aes.tmp-xyz789"));
    EXPECT_TRUE(fs::exists(folder.path / "coins.cache"));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FolderLock, TempFilesBesideTheTargetOfALinkGoToo) {
    LockFolder folder;
    const fs::path data = folder.path / "data";
    const fs::path disk = folder.path / "disk";
    fs::create_directories(data);
    fs::create_directories(disk);
    std::ofstream(disk / "coins.json") << "{}";
    fs::create_symlink(disk / "coins.json", data / "coins.cache");
    // A killed writer's temp file of the target, and files that are not its own.
    const std::vector<std::string> kept = {"coins.json", ".other.json.tmp-abc123",
                                           ".coins.json.tmp-abc12", "coins.json.tmp-abc123"};
    // Each spared name differs from a real leftover in one way: the target itself, another file's
    // temp name, five characters instead of six, or no leading dot.
    for (const auto& name : kept)
        std::ofstream(disk / name) << "x";
    std::ofstream(disk / ".coins.json.tmp-abc123") << "{\"1\":[";
    // Only data is locked, yet the clean-up has to follow the coins.cache link to disk and look
    // there for temp files named after coins.json. The lock is released at the end of this
    // statement; the removal is already done by then.
    ASSERT_TRUE(FolderLock::acquire(data.string(), 1s).has_value());
    EXPECT_FALSE(fs::exists(disk / ".coins.json.tmp-abc123"));
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(disk / name)) << name;
}

}  // namespace
}  // namespace tamzo
