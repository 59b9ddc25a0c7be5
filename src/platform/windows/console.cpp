// The console of Windows: "CONIN$" in mode 3 for a password, whatever standard input is, read
// as UTF-16 (ReadConsoleW), so that a password typed with letters beyond ASCII gives the same
// bytes as on every other system.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <iterator>

#include "core/wipe.hpp"
#include "src/platform/console.hpp"
#include "src/platform/process.hpp"
#include "src/platform/windows/console_device.hpp"
#include "src/platform/windows/system_error.hpp"

namespace tamzo::platform {

namespace {

// The read whose console has its mode changed, for the control handler; one at a time.
std::atomic<HiddenRead*> g_changed_read{nullptr};
// What the handler gives back, set before the mode is changed.
std::atomic<ConsoleDevice*> g_changed_device{nullptr};
std::atomic<DWORD> g_saved_mode{0};

void put_utf8(char32_t code, const ByteSink& take) {
    if (code < 0x80) {
        take(static_cast<char>(code));
    } else if (code < 0x800) {
        take(static_cast<char>(0xC0 | (code >> 6)));
        take(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        take(static_cast<char>(0xE0 | (code >> 12)));
        take(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        take(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        take(static_cast<char>(0xF0 | (code >> 18)));
        take(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        take(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        take(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The real console.
class Conin final : public ConsoleDevice {
  public:
    bool open() override {
        handle_ =
            ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }
    bool get_mode(DWORD& mode) override { return ::GetConsoleMode(handle_, &mode) != 0; }
    bool set_mode(DWORD mode) override { return ::SetConsoleMode(handle_, mode) != 0; }
    bool read(wchar_t* into, DWORD room, DWORD& got) override {
        return ::ReadConsoleW(handle_, into, room, &got, nullptr) != 0;
    }
    void close() override {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The console device of the process's one hidden read.
Conin g_conin;
HiddenRead g_hidden(g_conin);

// Reads a line with `read` (ReadConsoleW on a console, or a test's console) until its line feed
// or the end of input, and hands it over as UTF-8 as it comes: no copy of the line is kept, only
// the read's own buffer (wiped) and a character's first half until its second arrives.
template <class Read>
Status read_wide_line(Read read, const ByteSink& take) {
    Utf16ToUtf8 text(take);
    wchar_t chunk[64];
    Status result;
    while (true) {
        DWORD got = 0;
        if (!read(chunk, static_cast<DWORD>(std::size(chunk)), got)) {
            result = std::unexpected(last_failure());
            break;
        }
        if (got == 0) {
            text.finish();
            break;
        }
        if (text.feed(std::wstring_view(chunk, got)))
            break;
    }
    wipe(chunk, sizeof chunk);
    return result;
}

}  // namespace

bool Utf16ToUtf8::feed(std::wstring_view text) {
    for (const wchar_t unit : text) {
        char32_t code = unit;
        if (high_ != 0) {
            const char32_t high = high_;
            high_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                put_utf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), take_);
                continue;
            }
            take_('\xFF');
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            take_('\xFF');
            continue;
        }
        put_utf8(code, take_);
        if (code == U'\n')
            return true;
    }
    return false;
}

void Utf16ToUtf8::finish() {
    if (high_ != 0)
        take_('\xFF');
    high_ = 0;
}

bool hand_over_as_utf8(std::wstring_view text, const ByteSink& take) {
    Utf16ToUtf8 converter(take);
    if (converter.feed(text))
        return true;
    converter.finish();
    return false;
}

Status HiddenRead::open() {
    if (!device_.open())
        return std::unexpected(last_failure());
    opened_ = true;
    DWORD mode = 0;
    if (!device_.get_mode(mode))
        return std::unexpected(last_failure());
    saved_mode_ = mode;
    g_saved_mode.store(mode);
    g_changed_device.store(&device_);
    g_changed_read.store(this);
    ::SetConsoleCtrlHandler(console_event, TRUE);
    if (!device_.set_mode(kHiddenMode)) {
        const DWORD error = ::GetLastError();
        restore();
        return std::unexpected(windows_failure(error));
    }
    changed_ = true;
    return {};
}

Status HiddenRead::read_line(const ByteSink& take) {
    return read_wide_line(
        [&](wchar_t* into, DWORD room, DWORD& got) { return device_.read(into, room, got); }, take);
}

void HiddenRead::restore() {
    if (changed_)
        (void)device_.set_mode(saved_mode_);
    changed_ = false;
    if (g_changed_read.load() == this) {
        ::SetConsoleCtrlHandler(console_event, FALSE);
        g_changed_device.store(nullptr);
        g_changed_read.store(nullptr);
    }
    if (opened_)
        device_.close();
    opened_ = false;
}

BOOL WINAPI console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (ConsoleDevice* device = g_changed_device.exchange(nullptr)) {
        (void)device->set_mode(g_saved_mode.load());
        // The typed line was not echoed; the shell's prompt starts on a fresh line.
        DWORD written = 0;
        (void)::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "\n", 1, &written, nullptr);
    }
    // The system's own handler ends the process, with the event's own exit status.
    return FALSE;
}

Status HiddenConsole::open() {
    open_ = true;
    return g_hidden.open();
}

Status HiddenConsole::read_line(const ByteSink& take) {
    return g_hidden.read_line(take);
}

void HiddenConsole::restore() {
    if (!open_)
        return;
    open_ = false;
    g_hidden.restore();
}

Status read_input_line(const ByteSink& take) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode)) {
        return read_wide_line(
            [&](wchar_t* into, DWORD room, DWORD& got) {
                return ::ReadConsoleW(input, into, room, &got, nullptr) != 0;
            },
            take);
    }
    // Redirected: the bytes as they are, as on every other system, under the stream's lock,
    // given back also when `take` throws.
    struct StreamLock {
        StreamLock() { ::_lock_file(stdin); }
        ~StreamLock() { ::_unlock_file(stdin); }
        StreamLock(const StreamLock&) = delete;
        StreamLock& operator=(const StreamLock&) = delete;
    };
    int error = 0;
    StreamLock lock;
    while (true) {
        const int c = _getc_nolock(stdin);
        if (c == EOF) {
            if (std::ferror(stdin))
                error = errno != 0 ? errno : EIO;
            break;
        }
        take(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    if (error != 0)
        return std::unexpected(errno_failure(error));
    return {};
}

}  // namespace tamzo::platform
