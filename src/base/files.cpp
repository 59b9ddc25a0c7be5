// Home-relative data paths and whole-file reads and replacements.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "src/base/files.hpp"

namespace tamzo {

namespace {

// replace_file_atomically's temp files are ".<target>" + kTempMarker + six characters of
// mkstemp's.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempUniquePart = 6;
// The kernel's own bound on the links of one path (Linux's MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;

Failure last_error() {
    return Failure::from_errno(errno);
}

Result<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::string(found->pw_dir);
    }
    return std::unexpected(Failure::other("Unable to access the user directory."));
}

// Creates the folder and its missing ancestors. The data folder holds private keys, so whatever
// this creates is private to the user; folders that already exist keep their mode.
Status ensure_folder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return {};
    if (errno != ENOENT)
        return std::unexpected(last_error());
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        // An ancestor we may not write into can still exist.
        int error = errno;
        if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return std::unexpected(Failure::from_errno(error));
    }
    return {};
}

Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Status read_pieces(int fd, std::span<char> buffer, const PieceTake& take) {
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (got == 0 || !take(std::string_view(buffer.data(), static_cast<size_t>(got))))
            return {};
    }
}

Status sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_error());
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0)
        return std::unexpected(Failure::from_errno(error));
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
            return std::unexpected(last_error());
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return std::unexpected(last_error());
    }
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return std::unexpected(last_error());
    return {};
}

// The temp file's descriptor and name; the file is removed unless it was renamed away.
class TempFile {
  public:
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    Status create(const std::string& folder, const std::string& base) {
        // mkstemp picks a name no other thread or process holds, so concurrent writers never
        // share a temp file.
        std::string pattern =
            folder + "/." + base + std::string(kTempMarker) + std::string(kTempUniquePart, 'X');
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            return std::unexpected(last_error());
        name_ = pattern;
        return {};
    }
    Status close() {
        int result = ::close(fd_);
        fd_ = -1;
        if (result != 0)
            return std::unexpected(last_error());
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

std::string folder_of(const std::string& path) {
    std::filesystem::path target(path);
    return target.has_parent_path() ? target.parent_path().string() : std::string(".");
}

bool is_replacement_temp_name(std::string_view name) {
    const size_t tail = kTempMarker.size() + kTempUniquePart;
    return name.size() > 1 + tail && name.starts_with('.') &&
           name.substr(name.size() - tail, kTempMarker.size()) == kTempMarker;
}

bool is_replacement_temp_of(std::string_view name, std::string_view target) {
    return is_replacement_temp_name(name) &&
           name.size() == 1 + target.size() + kTempMarker.size() + kTempUniquePart &&
           name.substr(1, target.size()) == target;
}

Result<std::string> final_link_target(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return current;
            return std::unexpected(last_error());
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        std::string link(256, '\0');
        while (true) {
            ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
            if (length < 0)
                return std::unexpected(last_error());
            if (static_cast<size_t>(length) < link.size()) {
                link.resize(static_cast<size_t>(length));
                break;
            }
            link.resize(link.size() * 2);
        }
        std::filesystem::path next(link);
        if (next.is_relative())
            next = std::filesystem::path(current).parent_path() / next;
        current = next.string();
    }
    return std::unexpected(Failure::from_errno(ELOOP));
}

Result<std::string> expand_user_path(std::string_view path) {
    if (path.size() <= 1 || !path.starts_with("~/"))
        return std::string(path);
    auto home = home_folder();
    if (!home)
        return std::unexpected(home.error());
    std::string full = *home;
    if (!full.ends_with('/'))
        full += '/';
    full += path.substr(2);
    return full;
}

Result<std::string> resolve_user_path(std::string_view path) {
    auto expanded = expand_user_path(path);
    if (!expanded)
        return expanded;
    std::string full = std::move(*expanded);
    std::filesystem::path parent = std::filesystem::path(full).parent_path();
    if (!parent.empty()) {
        if (auto made = ensure_folder(parent); !made)
            return std::unexpected(made.error());
    }
    return full;
}

Result<bool> file_exists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return std::unexpected(last_error());
}

Result<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_error());
    std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    return read_whole_file(fd);
}

Result<std::string> read_whole_file(int fd) {
    std::string content;
    // Sized once: a file of hundreds of megabytes would otherwise pass through every doubling.
    if (struct stat info{}; ::fstat(fd, &info) == 0 && info.st_size > 0)
        content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    auto read = read_pieces(fd, buffer, [&](std::string_view piece) {
        content += piece;
        return true;
    });
    if (!read)
        return std::unexpected(read.error());
    return content;
}

Status read_in_pieces(const std::string& path, const PieceTake& take) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_error());
    std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    // Large enough that the system calls cost nothing beside the work on the text.
    constexpr size_t kPiece = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    return read_pieces(fd, std::span<char>(buffer.get(), kPiece), take);
}

Status replace_file_atomically(const std::string& path, const ContentWriter& write, unsigned mode,
                               const ContentCheck& verify) {
    // Through a link the target is replaced, beside itself, so that the rename stays within one
    // file system and the link the user made keeps pointing at the new file.
    auto target = final_link_target(path);
    if (!target)
        return std::unexpected(target.error());
    const std::string folder = folder_of(*target);
    TempFile temp;
    if (auto made = temp.create(folder, std::filesystem::path(*target).filename().string()); !made)
        return made;
    if (auto kept = take_over_owner_and_mode(temp.fd(), *target, mode); !kept)
        return kept;
    if (auto written = write([&](std::string_view piece) { return write_all(temp.fd(), piece); });
        !written)
        return written;
    if (::fsync(temp.fd()) != 0)
        return std::unexpected(last_error());
    if (auto closed = temp.close(); !closed)
        return closed;
    if (verify) {
        if (auto checked = verify(temp.name()); !checked)
            return checked;
    }
    if (::rename(temp.name().c_str(), target->c_str()) != 0)
        return std::unexpected(last_error());
    temp.release();
    // Without this the rename itself may not survive a crash.
    return sync_folder(folder);
}

Status replace_file_atomically(const std::string& path, std::string_view content, unsigned mode,
                               const ContentCheck& verify) {
    return replace_file_atomically(
        path, [&](const ContentPut& put) { return put(content); }, mode, verify);
}

}  // namespace tamzo
