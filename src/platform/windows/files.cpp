// The file system of Windows: wide-character paths throughout, so that a profile folder with
// letters beyond ASCII works; files opened so that other processes may read, replace or remove
// them meanwhile.
#include "src/platform/files.hpp"

#include <windows.h>
// The profile known folder.
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "core/system_primitives.hpp"
#include "src/platform/windows/system_error.hpp"

namespace tamzo::platform {

namespace {

HANDLE handle_of(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

intptr_t stored(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Whether the error of a file's absence: the file, or a folder on its way.
bool is_absent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A replacement or removal that another process's open handle of the file holds up: readers
// keep the file open only for the moment they read it, so the same step a little later works.
bool is_sharing_error(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

// How long a replacement waits for readers of the old file, in steps.
constexpr auto kShareRetryStep = std::chrono::milliseconds(10);
constexpr int kShareRetries = 1000;

// Runs `step` (a call that sets the last error when it returns false) until it works, fails
// for a reason other than a reader's handle, or the retries run out.
template <class Step>
Status retry_while_shared(Step step) {
    for (int attempt = 0;; ++attempt) {
        if (step())
            return {};
        const DWORD error = ::GetLastError();
        if (!is_sharing_error(error) || attempt == kShareRetries)
            return std::unexpected(windows_failure(error));
        std::this_thread::sleep_for(kShareRetryStep);
    }
}

Status write_all(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr))
            return std::unexpected(last_failure());
        content.remove_prefix(written);
    }
    return {};
}

// Six characters of the operating system's random bytes: no other writer picks the same name
// but by a chance of one in 2^36, and a clash is tried again.
std::string unique_part() {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<uint8_t, kTempUniqueLength> bytes{};
    if (!os_random_bytes(bytes)) {
        // Without the system's random bytes the clock and the thread tell writers apart.
        const uint64_t mix = static_cast<uint64_t>(::GetTickCount64()) * 0x9E3779B97F4A7C15u ^
                             (uint64_t{::GetCurrentProcessId()} << 32 | ::GetCurrentThreadId());
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(mix >> (8 * i));
    }
    std::string part;
    for (uint8_t byte : bytes)
        part += kLetters[byte % kLetters.size()];
    return part;
}

// The temp file's handle and name; the file is removed unless it was renamed away.
class TempFile {
  public:
    ~TempFile() {
        close_quietly();
        if (!name_.empty())
            ::DeleteFileW(to_wide(name_).c_str());
    }
    Status create(const std::string& prefix) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix + unique_part();
            file_ = ::CreateFileW(to_wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ != INVALID_HANDLE_VALUE) {
                name_ = std::move(name);
                return {};
            }
            if (::GetLastError() != ERROR_FILE_EXISTS)
                return std::unexpected(last_failure());
        }
        return std::unexpected(windows_failure(ERROR_FILE_EXISTS));
    }
    Status close() {
        const bool closed = ::CloseHandle(file_) != 0;
        file_ = INVALID_HANDLE_VALUE;
        if (!closed)
            return std::unexpected(last_failure());
        return {};
    }
    void release() { name_.clear(); }
    [[nodiscard]] HANDLE handle() const { return file_; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    void close_quietly() {
        if (file_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string name_;
};

uint64_t joined(DWORD high, DWORD low) {
    return uint64_t{high} << 32 | low;
}

uint64_t joined(FILETIME time) {
    return joined(time.dwHighDateTime, time.dwLowDateTime);
}

std::optional<std::string> environment_folder(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed <= 1)
        return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    if (length == 0 || length >= needed)
        return std::nullopt;
    value.resize(length);
    return to_utf8(value);
}

}  // namespace

std::optional<std::string> home_folder() {
    if (auto profile = environment_folder(L"USERPROFILE"))
        return profile;
    wchar_t* path = nullptr;
    std::optional<std::string> folder;
    if (::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK &&
        path != nullptr && *path != L'\0')
        folder = to_utf8(path);
    ::CoTaskMemFree(path);
    return folder;
}

std::string path_join(const std::string& folder, std::string_view relative) {
    std::string full = folder;
    // "C:" is the drive's current folder, as folder_of gives it; "C:\" would be its root.
    const bool drive_alone = full.size() == 2 && full[1] == ':';
    if (!full.empty() && !is_separator(full.back()) && !drive_alone)
        full += '\\';
    for (char c : relative)
        full += c == '/' ? '\\' : c;
    return full;
}

std::string folder_of(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) {
        // "C:name" lies in the drive's current folder.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string(".");
    }
    // The root keeps its separator: "\" or "C:\".
    if (last == 0 || (last == 2 && path[1] == ':'))
        return path.substr(0, last + 1);
    return path.substr(0, last);
}

std::string file_name_of(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last != std::string::npos)
        return path.substr(last + 1);
    // The drive of "C:name" is folder_of's part: a name made from this one (the temp file's)
    // must not carry a colon, which would make it a stream of another file.
    return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

Result<bool> path_exists(const std::string& path) {
    if (::GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    if (is_absent(error))
        return false;
    return std::unexpected(windows_failure(error));
}

// A folder made here inherits the rights of the profile folder it lies in, which only the user
// (and the system's administrators) may enter.
Status make_folders(const std::string& folder) {
    const std::wstring wide = to_wide(folder);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return {};
    if (!is_absent(::GetLastError()))
        return std::unexpected(last_failure());
    // Each ancestor in turn, from the first separator after the root on.
    for (size_t at = 0; at <= wide.size(); ++at) {
        if (at < wide.size() && wide[at] != L'\\' && wide[at] != L'/')
            continue;
        const std::wstring partial = wide.substr(0, at);
        if (partial.empty() || partial.back() == L':' || partial == L"\\\\")
            continue;
        if (::CreateDirectoryW(partial.c_str(), nullptr) != 0)
            continue;
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
            // An ancestor we may not write into can still exist.
            const DWORD there = ::GetFileAttributesW(partial.c_str());
            if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
        }
        return std::unexpected(windows_failure(error));
    }
    return {};
}

// Symbolic links are rare on Windows (making one takes a privilege) and a replacement of one
// replaces the link itself: the path is taken as it is.
Result<std::string> final_link_target(const std::string& path) {
    return path;
}

Status remove_file(const std::string& path) {
    const std::wstring wide = to_wide(path);
    return retry_while_shared([&] { return ::DeleteFileW(wide.c_str()) != 0; });
}

std::vector<FolderEntry> folder_entries(const std::string& folder) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(to_wide(path_join(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..")
            continue;
        entries.push_back(
            {to_utf8(name), (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
}

// Closing a lock file's handle lets go of its lock; the system does the same when the process
// ends. INVALID_HANDLE_VALUE is SystemHandle::kNone.
void SystemHandle::close() noexcept {
    if (handle_ != kNone)
        ::CloseHandle(handle_of(handle_));
    handle_ = kNone;
}

Result<InputFile> InputFile::open(const std::string& path) {
    HANDLE file = ::CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(last_failure());
    return InputFile(stored(file));
}

Result<size_t> InputFile::read(std::span<char> out) {
    size_t got = 0;
    while (got < out.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(handle_of(handle_.get()), out.data() + got, chunk, &n, nullptr))
            return std::unexpected(last_failure());
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

Status InputFile::rewind() {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle_of(handle_.get()), start, nullptr, FILE_BEGIN))
        return std::unexpected(last_failure());
    return {};
}

Result<uint64_t> InputFile::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(handle_.get()), &size))
        return std::unexpected(last_failure());
    return static_cast<uint64_t>(size.QuadPart);
}

Result<size_t> InputFile::read_at(uint64_t offset, std::span<char> out) const {
    // A read at an offset moves a synchronous handle's position, which read() goes on from.
    LARGE_INTEGER none{};
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle_of(handle_.get()), none, &position, FILE_CURRENT))
        return std::unexpected(last_failure());
    size_t got = 0;
    Status read;
    while (got < out.size()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + got);
        at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(handle_of(handle_.get()), out.data() + got, chunk, &n, &at)) {
            if (::GetLastError() != ERROR_HANDLE_EOF)
                read = std::unexpected(last_failure());
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::SetFilePointerEx(handle_of(handle_.get()), position, nullptr, FILE_BEGIN);
    if (!read)
        return std::unexpected(std::move(read.error()));
    return got;
}

Result<FileIdentity> InputFile::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_of(handle_.get()), &info))
        return std::unexpected(last_failure());
    FILE_BASIC_INFO basic{};
    // The change time moves with a rename onto the file; not every file system keeps it.
    if (!::GetFileInformationByHandleEx(handle_of(handle_.get()), FileBasicInfo, &basic,
                                        sizeof basic))
        basic.ChangeTime.QuadPart = 0;
    return FileIdentity{{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                         joined(info.nFileSizeHigh, info.nFileSizeLow),
                         joined(info.ftLastWriteTime), joined(info.ftCreationTime),
                         static_cast<uint64_t>(basic.ChangeTime.QuadPart), 0, 0}};
}

Status replace_file(const std::string& target, const std::string& temp_prefix,
                    const ContentWriter& write, unsigned /*mode*/, const ContentCheck& verify) {
    // The new file takes the rights of the folder it is made in, as the old one had them.
    TempFile temp;
    if (auto made = temp.create(temp_prefix); !made)
        return made;
    if (auto written =
            write([&](std::string_view piece) { return write_all(temp.handle(), piece); });
        !written)
        return written;
    if (!::FlushFileBuffers(temp.handle()))
        return std::unexpected(last_failure());
    if (auto closed = temp.close(); !closed)
        return closed;
    if (verify) {
        if (auto checked = verify(temp.name()); !checked)
            return checked;
    }
    // One step that is itself written through before it returns; another run reading the old
    // file meanwhile holds the step up for the moment it reads.
    const std::wstring from = to_wide(temp.name());
    const std::wstring to = to_wide(target);
    if (auto moved = retry_while_shared([&] {
            return ::MoveFileExW(from.c_str(), to.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
        !moved)
        return moved;
    temp.release();
    return {};
}

Result<LockFile> LockFile::open(const std::string& path) {
    HANDLE file = ::CreateFileW(to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(last_failure());
    return LockFile(stored(file));
}

Result<bool> LockFile::try_lock() {
    OVERLAPPED first_byte{};
    if (::LockFileEx(handle_of(handle_.get()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                     0, 1, 0, &first_byte))
        return true;
    if (::GetLastError() == ERROR_LOCK_VIOLATION)
        return false;
    return std::unexpected(last_failure());
}

}  // namespace tamzo::platform
