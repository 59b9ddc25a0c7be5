// The process and its threads on Windows.
#include "src/platform/process.hpp"

#include <windows.h>
// After windows.h, which they build on.
#include <fcntl.h>
#include <intrin.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "src/platform/windows/system_error.hpp"

namespace tamzo::platform {

namespace {

// The console's output code page before the run chose UTF-8, given back when the run ends, since
// it belongs to the console window and outlives the process.
UINT g_console_output_code_page = 0;

void restore_console_output_code_page() {
    if (g_console_output_code_page != 0)
        ::SetConsoleOutputCP(g_console_output_code_page);
}

// Ctrl-C, Ctrl-Break and the console's closing end the process without the exit handlers: the
// code page goes back first, and the next handler (in the end the system's) ends the process.
BOOL WINAPI restore_code_page_on_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        restore_console_output_code_page();
    return FALSE;
}

// A standard stream that is closed, or has no handle, reads and writes the null device instead.
// A process started with no handle for a stream (as by a parent that gives it none) finds the
// stream without a descriptor (-2), which the C runtime's freopen refuses to reopen, so that
// every write of it failed ("Bad file descriptor"): the descriptor is made the null device's,
// and the stream given it back.
void occupy(FILE* stream, int fd, const char* mode, int access) {
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2 && reinterpret_cast<HANDLE>(handle) != nullptr)
        return;
    if (std::freopen("NUL", mode, stream) != nullptr)
        return;
    const int null_device = ::_open("NUL", access | _O_BINARY);
    if (null_device < 0)
        return;
    if (null_device != fd) {
        const bool moved = ::_dup2(null_device, fd) == 0;
        ::_close(null_device);
        if (!moved)
            return;
    }
    stream->_file = fd;
}

// Reference cycles per second of the counter that QueryThreadCycleTime reads (the time-stamp
// counter, whose rate is fixed): measured once, against the performance counter, over a few
// milliseconds.
double cycles_per_second() {
    static const double rate = [] {
        LARGE_INTEGER frequency{};
        LARGE_INTEGER start{};
        LARGE_INTEGER now{};
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&start);
        const uint64_t cycles_start = __rdtsc();
        do {
            ::QueryPerformanceCounter(&now);
        } while (now.QuadPart - start.QuadPart < frequency.QuadPart / 200);
        const uint64_t cycles = __rdtsc() - cycles_start;
        const double seconds = static_cast<double>(now.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart);
        return static_cast<double>(cycles) / seconds;
    }();
    return rate;
}

HANDLE g_stop_event = nullptr;

BOOL WINAPI note_stop(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        ::SetEvent(g_stop_event);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

Failure out_of_memory() {
    return Failure(FailureKind::System, std::string(out_of_memory_text()));
}

std::string_view out_of_memory_text() noexcept {
    // What windows_failure(ERROR_NOT_ENOUGH_MEMORY) says.
    return "Not enough memory resources are available to process this command. (os error 8)";
}

Failure errno_failure(int number) {
    return Failure(FailureKind::System,
                   errno_text(number) + " (os error " + std::to_string(number) + ")");
}

std::string stream_error_text(int number) {
    return errno_text(number);
}

namespace {

// The system's words for a failed write, in the form the other systems' take: one sentence
// without its full stop or number ("There is not enough space on the disk").
std::string output_error_text(DWORD code) {
    std::string text = system_message(code);
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

}  // namespace

// Straight to the handle rather than through the C runtime's stream: when a disk takes a write in
// part, the runtime fails it with EINVAL (and no system error), so that a full disk would be
// reported as an invalid argument. The rest of such a write, tried again here, fails with the
// system's own reason.
Status write_standard_output(std::string_view text, std::string_view ending) {
    // What the runtime's streams hold goes first: the parser's help texts are written there.
    std::cout.flush();
    if (std::fflush(stdout) != 0)
        return fail(FailureKind::OutputLost, stream_error_text(errno != 0 ? errno : EIO));
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (std::string_view piece : {text, ending}) {
        while (!piece.empty()) {
            const auto chunk = static_cast<DWORD>(std::min<size_t>(piece.size(), 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(output, piece.data(), chunk, &written, nullptr))
                return fail(FailureKind::OutputLost, output_error_text(::GetLastError()));
            piece.remove_prefix(written);
        }
    }
    return {};
}

std::vector<std::string> command_line_arguments(int argc, const char* const* argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    for (int i = 0; i < count; ++i)
        arguments.push_back(to_utf8(wide[i]));
    ::LocalFree(wide);
    if (!arguments.empty()) {
        std::string& name = arguments.front();
        name = name.substr(name.find_last_of("\\/") + 1);
        if (name.size() > 4 && ::_stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
            name.resize(name.size() - 4);
    }
    return arguments;
}

void prepare_standard_streams() {
    occupy(stdin, 0, "rb", _O_RDONLY);
    occupy(stdout, 1, "wb", _O_WRONLY);
    occupy(stderr, 2, "wb", _O_WRONLY);
    // Bytes as they are: a line ends with a line feed alone, as on every other system.
    (void)::_setmode(0, _O_BINARY);
    (void)::_setmode(1, _O_BINARY);
    (void)::_setmode(2, _O_BINARY);
    // The program writes UTF-8; a console shows it as such only in that code page.
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
        ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        const UINT before = ::GetConsoleOutputCP();
        if (before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
            g_console_output_code_page = before;
            std::atexit(restore_console_output_code_page);
            ::SetConsoleCtrlHandler(restore_code_page_on_event, TRUE);
        }
    }
}

void write_to_standard_error(std::string_view text) noexcept {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
            return;
        text.remove_prefix(written);
    }
}

void lower_thread_priority() {
    (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// GetThreadTimes counts in the scheduler's ticks of 15.6 ms, too coarse for a trial of 3 ms;
// the thread's own cycles are counted exactly. Where the system cannot count them (Wine 8 has no
// QueryThreadCycleTime), the performance counter serves: the time that passes, not the thread's
// alone, but as fine as needed, and the trial compares passes run back to back, so that a pass
// the thread spent waiting costs one round's vote.
double thread_cpu_seconds() {
    static const bool cycles_counted = [] {
        ULONG64 cycles = 0;
        return ::QueryThreadCycleTime(::GetCurrentThread(), &cycles) != 0;
    }();
    if (cycles_counted) {
        ULONG64 cycles = 0;
        ::QueryThreadCycleTime(::GetCurrentThread(), &cycles);
        return static_cast<double>(cycles) / cycles_per_second();
    }
    static const double frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

uint64_t memory_room() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return UINT64_MAX;
    // What may still be committed (memory and page file together), within the address space
    // left to the process.
    return std::min<uint64_t>(status.ullAvailPageFile, status.ullAvailVirtual);
}

// Large pages need a privilege that an ordinary user does not hold: nothing to ask for.
void prefer_huge_pages(void* /*data*/, size_t /*bytes*/) {}

void hold_stop_signals() {
    g_stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(note_stop, TRUE);
}

int wait_for_stop_signal() {
    ::WaitForSingleObject(g_stop_event, INFINITE);
    // SIGINT's number, as the POSIX side reports an interrupt.
    return 2;
}

}  // namespace tamzo::platform
