// The file system of POSIX systems.
#include "src/platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "src/platform/posix/system_error.hpp"

namespace tamzo::platform {

namespace {

// The kernel's own bound on the links of one path (Linux's MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;

// The handles passed here start out as int descriptors returned by open, so narrowing them back
// loses nothing.
int fd_of(intptr_t handle) {
    return static_cast<int>(handle);
}

// A write may take fewer bytes than offered, so the rest is offered again until nothing is left:
// of 10 bytes with 4 taken, the next round sends the remaining 6. Empty content succeeds without a
// system call.
Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_failure());
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// Fills `out` by `read(into, room, got so far)` (a read(2) or a pread(2)) until it is full or the
// file ends; an interrupted read is tried again.
template <class Read>
Result<size_t> read_fully(std::span<char> out, Read read) {
    // Counts the bytes already in place. Each round reads behind them and asks for just the room
    // that is left, so short reads add up to one full buffer.
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = read(out.data() + got, out.size() - got, got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_failure());
        }
        // End of file is no failure. The caller sees it as a count smaller than the buffer, or 0
        // when nothing was left.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// A rename changes the folder, not the file, so it reaches the disk by an fsync of the folder
// itself. O_DIRECTORY makes the open fail on anything else.
Status sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_failure());
    int result = ::fsync(fd);
    // Kept before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    if (result != 0)
        return std::unexpected(system_failure(error));
    return {};
}

// The new file takes the place of the old one with the old one's owner, group and mode, so that
// a run as root on the user's home leaves the user's files the user's. Only root may give a file
// away; anyone else keeps the file as their own, which is no fault. Ownership goes first, since
// a change of owner may clear mode bits.
Status take_over_owner_and_mode(int fd, const std::string& target, unsigned mode) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
            return std::unexpected(last_failure());
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
        // 0644. The caller's mode therefore counts only when there is no target yet.
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return std::unexpected(last_failure());
    }
    // Unlike the mode given to open, this one is not cut down by the umask.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return std::unexpected(last_failure());
    return {};
}

// The temp file's descriptor and name; the file is removed unless it was renamed away.
class TempFile {
  public:
    // Each step is skipped once its member is cleared: the descriptor by close(), the name by
    // release(). So an early return or an exception in replace_file leaves neither an open
    // descriptor nor a stray file.
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    Status create(const std::string& prefix) {
        // mkstemp picks a name no other thread or process holds, so concurrent writers never
        // share a temp file.
        std::string pattern = prefix + std::string(kTempUniqueLength, 'X');
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            return std::unexpected(last_failure());
        // mkostemp has written the chosen name over the X's. It is stored only after success, so a
        // failed create leaves the destructor nothing to unlink.
        name_ = pattern;
        return {};
    }
    Status close() {
        int result = ::close(fd_);
        // Cleared even if close failed: the number may already belong to a file another thread
        // opened, and the destructor must not close that one.
        fd_ = -1;
        if (result != 0)
            return std::unexpected(last_failure());
        return {};
    }
    void release() { name_.clear(); }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace

std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and the user database is asked instead.
    if (home != nullptr && *home != '\0')
        return std::string(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size. Either size is only a
    // first try, doubled below for as long as the entry does not fit.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A user without an entry leaves the pointer null. The folder's text lies in the local buffer,
    // so it is copied out before returning.
    if (found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::string path_join(const std::string& folder, std::string_view relative) {
    std::string full = folder;
    if (!full.ends_with('/'))
        full += '/';
    full += relative;
    return full;
}

// A bare file name has no parent part and yields ".", which sync_folder can open; "/a/b" yields
// "/a".
std::string folder_of(const std::string& path) {
    std::filesystem::path target(path);
    return target.has_parent_path() ? target.parent_path().string() : std::string(".");
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Only ENOENT means absent; a refused search permission, for example, is reported as a failure and
// not as a missing file. Links are followed, so a link to nothing counts as absent.
Result<bool> path_exists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return std::unexpected(last_failure());
}

// The data folder holds private keys, so whatever this creates is private to the user.
Status make_folders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return {};
    if (errno != ENOENT)
        return std::unexpected(last_failure());
    std::filesystem::path partial;
    // Goes down one level at a time: "/a/b" tries "/", "/a" and "/a/b". A level that is already
    // there is passed over, also when another process made it a moment ago.
    for (const auto& part : std::filesystem::path(folder)) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        // An ancestor we may not write into can still exist.
        int error = errno;
        if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return std::unexpected(system_failure(error));
    }
    return {};
}

// Follows links at the end of the path until something that is no link. A rename onto a link
// replaces the link itself, so a caller that wants to keep the link hands replace_file this
// result.
Result<std::string> final_link_target(const std::string& path) {
    std::string current = path;
    // One look more than the allowed links: 40 links are followed and the last round inspects what
    // they lead to. A longer chain or a cycle ends in ELOOP.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            // A missing end is a valid answer, such as a file still to be created.
            if (errno == ENOENT)
                return current;
            return std::unexpected(last_failure());
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        std::string link(256, '\0');
        while (true) {
            ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
            if (length < 0)
                return std::unexpected(last_failure());
            // readlink cuts a long target off without an error, so a result that fills the buffer
            // may be incomplete: 256 bytes in a buffer of 256 means trying again with 512.
            if (static_cast<size_t>(length) < link.size()) {
                link.resize(static_cast<size_t>(length));
                break;
            }
            link.resize(link.size() * 2);
        }
        std::filesystem::path next(link);
        // A relative target counts from the link's own folder, not the working directory: "/a/b"
        // pointing to "../c" becomes "/a/../c".
        if (next.is_relative())
            next = std::filesystem::path(current).parent_path() / next;
        current = next.string();
    }
    return std::unexpected(system_failure(ELOOP));
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return std::unexpected(last_failure());
    return {};
}

std::vector<FolderEntry> folder_entries(const std::string& folder) {
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as one without entries.
    if (dir == nullptr)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // Looks at the entry itself, not at what it points to. An entry that vanished since it was
        // listed is still returned, as no link.
        const bool link = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(info.st_mode);
        entries.push_back({std::string(name), link});
    }
    ::closedir(dir);
    return entries;
}

// Closing the only descriptor of a lock file's open file releases its flock.
void SystemHandle::close() noexcept {
    if (handle_ >= 0)
        ::close(fd_of(handle_));
    handle_ = kNone;
}

Result<InputFile> InputFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_failure());
    return InputFile(fd);
}

Result<size_t> InputFile::read(std::span<char> out) {
    return read_fully(out, [&](char* into, size_t room, size_t) {
        return ::read(fd_of(handle_.get()), into, room);
    });
}

Status InputFile::rewind() {
    // Moves the position that read() advances; read_at() neither uses nor changes it.
    if (::lseek(fd_of(handle_.get()), 0, SEEK_SET) != 0)
        return std::unexpected(last_failure());
    return {};
}

Result<uint64_t> InputFile::size() const {
    struct stat info {};
    if (::fstat(fd_of(handle_.get()), &info) != 0)
        return std::unexpected(last_failure());
    return static_cast<uint64_t>(info.st_size);
}

Result<size_t> InputFile::read_at(uint64_t offset, std::span<char> out) const {
    return read_fully(out, [&](char* into, size_t room, size_t got) {
        // The bytes already read shift the offset: after 30 bytes from offset 100, the next call
        // starts at 130.
        return ::pread(fd_of(handle_.get()), into, room, static_cast<off_t>(offset + got));
    });
}

// Device and inode tell which file this is; size and both times tell whether it has changed since.
// All are taken from the open descriptor, so a new file renamed onto the path does not alter them.
Result<FileIdentity> InputFile::identity() const {
    struct stat info {};
    if (::fstat(fd_of(handle_.get()), &info) != 0)
        return std::unexpected(last_failure());
    auto word = [](auto value) { return static_cast<uint64_t>(value); };
    return FileIdentity{{word(info.st_dev), word(info.st_ino), word(info.st_size),
                         word(info.st_mtim.tv_sec), word(info.st_mtim.tv_nsec),
                         word(info.st_ctim.tv_sec), word(info.st_ctim.tv_nsec), 0}};
}

// Builds the new content beside the target and swaps it in by rename, so a reader opens either the
// whole old file or the whole new one. The prefix must lie on the target's file system, or the
// rename fails. Failures before the rename leave the target as it was; one from the final folder
// sync comes when the new file is already in place.
Status replace_file(const std::string& target, const std::string& temp_prefix,
                    const ContentWriter& write, unsigned mode, const ContentCheck& verify) {
    TempFile temp;
    if (auto made = temp.create(temp_prefix); !made)
        return made;
    if (auto kept = take_over_owner_and_mode(temp.fd(), target, mode); !kept)
        return kept;
    if (auto written = write([&](std::string_view piece) { return write_all(temp.fd(), piece); });
        !written)
        return written;
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(temp.fd()) != 0)
        return std::unexpected(last_failure());
    if (auto closed = temp.close(); !closed)
        return closed;
    // The check gets the finished, closed file by name and can still refuse it while the old
    // target stands.
    if (verify) {
        if (auto checked = verify(temp.name()); !checked)
            return checked;
    }
    if (::rename(temp.name().c_str(), target.c_str()) != 0)
        return std::unexpected(last_failure());
    temp.release();
    // Without this the rename itself may not survive a crash.
    return sync_folder(folder_of(target));
}

Result<LockFile> LockFile::open(const std::string& path) {
    // Creates the file if needed but does not truncate it, and takes no lock yet.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(last_failure());
    return LockFile(fd);
}

// Does not wait: false means another open of the file holds the lock. The lock belongs to the open
// file, so two LockFile objects opened separately on one path exclude each other even within one
// process.
Result<bool> LockFile::try_lock() {
    while (::flock(fd_of(handle_.get()), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            return std::unexpected(last_failure());
    }
    return true;
}

}  // namespace tamzo::platform
