#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/failure.hpp"

// The file system: the user's home, folders, files read in pieces, files replaced whole, the
// data folder's lock. Paths are UTF-8 text on every system; a failure is the system's (System),
// unless said otherwise.
namespace tamzo::platform {

// `relative` (names with '/' between them) inside `folder`, in the system's own form.
[[nodiscard]] std::string path_join(const std::string& folder, std::string_view relative);
// The folder that holds `path` ("." for a bare name), and the last name in it.
[[nodiscard]] std::string folder_of(const std::string& path);
[[nodiscard]] std::string file_name_of(const std::string& path);

// The user's home folder: on POSIX systems $HOME when set and not empty, else the password
// database's entry of the user; on Windows USERPROFILE, else the profile known folder. Empty
// when neither gives one.
[[nodiscard]] std::optional<std::string> home_folder();

// Whether anything exists at `path` (a link to nothing counts as nothing).
[[nodiscard]] Result<bool> path_exists(const std::string& path);
// Creates `folder` and each missing ancestor, private to the user; folders that exist already
// keep their rights.
[[nodiscard]] Status make_folders(const std::string& folder);
// The file `path` names once every symbolic link at its end is followed: `path` itself when it is
// no link. A link to nothing gives the path it points to, where a write creates the file.
[[nodiscard]] Result<std::string> final_link_target(const std::string& path);
// Removes the file at `path` (a link itself, not what it points to).
[[nodiscard]] Status remove_file(const std::string& path);

struct FolderEntry {
    std::string name;
    bool is_link = false;
};
// The entries of `folder`, "." and ".." left out; empty when it cannot be read.
[[nodiscard]] std::vector<FolderEntry> folder_entries(const std::string& folder);

// A handle of the system's (a file descriptor, a HANDLE), closed when this goes.
class SystemHandle {
  public:
    static constexpr intptr_t kNone = -1;

    SystemHandle() = default;
    explicit SystemHandle(intptr_t handle) : handle_(handle) {}
    SystemHandle(SystemHandle&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    SystemHandle& operator=(SystemHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, kNone);
        }
        return *this;
    }
    SystemHandle(const SystemHandle&) = delete;
    SystemHandle& operator=(const SystemHandle&) = delete;
    ~SystemHandle() { close(); }

    [[nodiscard]] intptr_t get() const { return handle_; }

  private:
    void close() noexcept;

    intptr_t handle_ = kNone;
};

// Which file an open file is and how it stands (device and number, size, times of change): equal
// for the same file unchanged.
struct FileIdentity {
    std::array<uint64_t, 8> words{};
    bool operator==(const FileIdentity&) const = default;
};

// A file open for reading, closed when this goes. It does not keep another process from
// replacing or removing the file meanwhile.
class InputFile {
  public:
    [[nodiscard]] static Result<InputFile> open(const std::string& path);

    // The next bytes, as many as `out` holds unless the file ends first; 0 at the end.
    [[nodiscard]] Result<size_t> read(std::span<char> out);
    // Back to the first byte.
    [[nodiscard]] Status rewind();
    [[nodiscard]] Result<uint64_t> size() const;
    // The bytes at `offset`, as many as `out` holds unless the file ends first; the offset of
    // read() stays where it was.
    [[nodiscard]] Result<size_t> read_at(uint64_t offset, std::span<char> out) const;
    [[nodiscard]] Result<FileIdentity> identity() const;

  private:
    explicit InputFile(intptr_t handle) : handle_(handle) {}
    SystemHandle handle_;
};

// Hands a file's new content to `put`, in pieces of any size.
using ContentPut = std::function<Status(std::string_view piece)>;
using ContentWriter = std::function<Status(const ContentPut& put)>;
// Looks at the new file, by its path, before it replaces the old one; a failure keeps the old.
using ContentCheck = std::function<Status(const std::string& temp_path)>;

// What replace_file puts after `temp_prefix` to make a temp file's name its own.
inline constexpr size_t kTempUniqueLength = 6;

// Replaces the file `target` (no link) whole with what `write` puts: into a new temp file named
// `temp_prefix` and kTempUniqueLength characters beside it, written through to the disk, looked
// at by `verify` (if given), then put in place of `target` in one step, which is itself written
// through. The new file keeps the old one's rights, and its owner when this process may give it;
// a file made new gets `mode` (POSIX permission bits). A failure leaves `target` as it was and
// removes the temp file. Other processes may be reading `target` meanwhile.
[[nodiscard]] Status replace_file(const std::string& target, const std::string& temp_prefix,
                                  const ContentWriter& write, unsigned mode,
                                  const ContentCheck& verify = {});

// The lock file of a data folder, open: while a LockFile holds the lock, no other process gets
// it; the system lets go of it when the process ends, however it ends.
class LockFile {
  public:
    // Opens the file at `path`, made private to the user when missing.
    // Closing the file (when this goes) lets go of the lock.
    [[nodiscard]] static Result<LockFile> open(const std::string& path);

    // Takes the lock when no one holds it: true; false at once when another holds it.
    [[nodiscard]] Result<bool> try_lock();

  private:
    explicit LockFile(intptr_t handle) : handle_(handle) {}
    SystemHandle handle_;
};

}  // namespace tamzo::platform
