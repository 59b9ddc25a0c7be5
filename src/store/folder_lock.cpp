// The data folder's advisory lock and the clean-up of a killed writer's temp files.
#include "src/store/folder_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "src/base/files.hpp"

namespace tamzo {

namespace {

// Removes the temp files named `is_temp` in `folder`.
template <class IsTemp>
void remove_temps(const std::string& folder, IsTemp is_temp) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (is_temp(std::string_view(entry->d_name)))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A file of the folder kept elsewhere through a symbolic link is replaced beside its target, so
// a killed writer's temp file lies there; only that file's own temp names are touched there.
void remove_leftover_temps(const std::string& folder) {
    remove_temps(folder, is_replacement_temp_name);
    std::vector<std::string> links;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                links.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const auto& link : links) {
        auto target = final_link_target(folder + "/" + link);
        if (!target)
            continue;
        const std::filesystem::path file(*target);
        const std::string name = file.filename().string();
        remove_temps(folder_of(*target),
                     [&](std::string_view entry) { return is_replacement_temp_of(entry, name); });
    }
}

}  // namespace

StoreResult<FolderLock> FolderLock::acquire(const std::string& folder,
                                            std::chrono::milliseconds wait) {
    const std::string lock_path = folder + "/" + kLockFileName;
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(Failure::from_errno(errno));
    FolderLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Polling rather than a blocking flock: a bounded wait needs no signal or timer, and a
    // change of the account takes milliseconds, so a short nap loses nothing.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(Failure::from_errno(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(StoreProblem::Busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    remove_leftover_temps(folder);
    return lock;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock() {
    // Closing the only descriptor of the open file releases the flock.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace tamzo
