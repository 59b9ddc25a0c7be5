#pragma once

#include <chrono>
#include <string>

#include "src/store/store_failure.hpp"

// One writer at a time per data folder: every run that rewrites the account or the coin cache
// holds this lock from the moment it reads the file until its new file has replaced the old.
namespace tamzo {

// The lock file, beside the account; it is never removed, so every run locks the same inode.
inline constexpr const char* kLockFileName = ".lock";

// How long a run waits for another one to finish its change before it gives up.
inline constexpr std::chrono::milliseconds kLockWait{30'000};

// An exclusive flock on "<folder>/.lock". The kernel releases it when the process dies, so a
// killed run never blocks the next one.
class FolderLock {
  public:
    // Waits at most `wait` for the lock, then fails as Busy. Once held, removes
    // the temp files a killed writer left in the folder, and beside the targets of the folder's
    // symbolic links: nobody else can be writing them now.
    [[nodiscard]] static StoreResult<FolderLock> acquire(
        const std::string& folder, std::chrono::milliseconds wait = kLockWait);

    FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

  private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tamzo
