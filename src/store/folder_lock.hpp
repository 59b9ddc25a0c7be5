#pragma once

#include <chrono>
#include <string>

#include "core/failure.hpp"
#include "src/platform/files.hpp"

// One writer at a time per data folder: every run that rewrites the account or the coin cache
// holds this lock from the moment it reads the file until its new file has replaced the old.
namespace tamzo {

// The lock file, beside the account; it is never removed, so every run locks the same file.
inline constexpr const char* kLockFileName = ".lock";

// How long a run waits for another one to finish its change before it gives up.
inline constexpr std::chrono::milliseconds kLockWait{30'000};

// The exclusive lock of "<folder>/.lock". The system releases it when the process dies, so a
// killed run never blocks the next one.
class FolderLock {
  public:
    // Waits at most `wait` for the lock, then fails as Busy. Once held, removes the temp files a
    // killed writer left in the folder, and beside the targets of the folder's symbolic links:
    // nobody else can be writing them now.
    [[nodiscard]] static Result<FolderLock> acquire(const std::string& folder,
                                                    std::chrono::milliseconds wait = kLockWait);

  private:
    explicit FolderLock(platform::LockFile file) : file_(std::move(file)) {}
    platform::LockFile file_;
};

}  // namespace tamzo
