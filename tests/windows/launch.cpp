// The end-to-end suites' way into a Windows program under Wine: sets or removes environment
// variables on the Windows side (Wine sets USERPROFILE itself, whatever the Linux side says),
// gives the program a file as its standard input when asked (a redirection on the Linux side
// would stop its console reads), then runs it on the same console and with the same standard
// output and error, and ends with its exit status.
//
//   launch.exe [NAME=VALUE | -NAME | --stdin=FILE | --closed=STREAM | --console-mode=FILE]...
//              -- PROGRAM [ARGUMENT...]
//
// --closed=STREAM (stdin, stdout or stderr) starts the program with no handle for that stream,
// as a program started without one finds it.
// --console-mode=FILE writes the console's input mode to FILE, a line for each mode (a hexadecimal
// number): the one the program finds, each it changes to while it runs, and the one it leaves.
// Under Wine the terminal stays raw whatever the console's mode, so that its settings say
// nothing of the console's echo. The mode belongs to the console, which the launcher shares
// with the program.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One argument as the C runtime of the program will read it back: in quotes when it has a blank
// or a quote or is empty, a quote escaped, and backslashes doubled where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The launcher outlives an interrupt of the console to report the program's status. A handler
// of its own rather than SetConsoleCtrlHandler(nullptr, TRUE): that one is inherited, and the
// program would ignore the interrupt too.
BOOL WINAPI outlive(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Watches the console's input mode until it is destroyed, writing a line for each change.
class ModeWatch {
  public:
    explicit ModeWatch(const std::wstring& file) {
        // Each line written whole and at once, which a reader sees whole or not at all.
        log_ = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        console_ =
            ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // Before the program starts: the mode it finds.
        look();
        thread_ = std::thread([this] {
            while (!done_.load()) {
                look();
                ::Sleep(5);
            }
            look();
        });
    }
    ModeWatch(const ModeWatch&) = delete;
    ModeWatch& operator=(const ModeWatch&) = delete;
    ~ModeWatch() {
        done_.store(true);
        thread_.join();
        for (HANDLE handle : {console_, log_}) {
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle(handle);
        }
    }

  private:
    void look() {
        DWORD mode = 0;
        if (console_ == INVALID_HANDLE_VALUE || log_ == INVALID_HANDLE_VALUE ||
            !::GetConsoleMode(console_, &mode) || mode == shown_)
            return;
        char line[16];
        const int length = std::snprintf(line, sizeof line, "%lx\n", mode);
        DWORD written = 0;
        ::WriteFile(log_, line, static_cast<DWORD>(length), &written, nullptr);
        shown_ = mode;
    }

    HANDLE log_ = INVALID_HANDLE_VALUE;
    HANDLE console_ = INVALID_HANDLE_VALUE;
    DWORD shown_ = ~DWORD{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int fail(const char* what) {
    std::fprintf(stderr, "launch: %s (error %lu)\n", what, ::GetLastError());
    return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring mode_file;
    int first = 1;
    for (; first < argc; ++first) {
        const std::wstring word = argv[first];
        if (word == L"--") {
            ++first;
            break;
        }
        if (word.rfind(L"--stdin=", 0) == 0) {
            SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            input = ::CreateFileW(word.substr(8).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (input == INVALID_HANDLE_VALUE)
                return fail("cannot open the standard input file");
        } else if (word == L"--closed=stdin") {
            input = nullptr;
        } else if (word == L"--closed=stdout") {
            output = nullptr;
        } else if (word == L"--closed=stderr") {
            error = nullptr;
        } else if (word.rfind(L"--console-mode=", 0) == 0) {
            mode_file = word.substr(15);
        } else if (word.size() > 1 && word[0] == L'-') {
            ::SetEnvironmentVariableW(word.substr(1).c_str(), nullptr);
        } else if (const size_t equals = word.find(L'='); equals != std::wstring::npos) {
            ::SetEnvironmentVariableW(word.substr(0, equals).c_str(),
                                      word.substr(equals + 1).c_str());
        } else {
            std::fprintf(stderr,
                         "usage: launch.exe [NAME=VALUE | -NAME | --stdin=FILE | "
                         "--closed=STREAM | --console-mode=FILE]... -- PROGRAM [ARGUMENT...]\n");
            return 125;
        }
    }
    if (first >= argc)
        return fail("no program named");
    std::wstring command_line;
    for (int i = first; i < argc; ++i) {
        if (i > first)
            command_line += L' ';
        command_line += quoted(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    // The program's Ctrl-C is its own; the launcher waits for its end and tells its status.
    ::SetConsoleCtrlHandler(outlive, TRUE);
    std::optional<ModeWatch> watch;
    if (!mode_file.empty())
        watch.emplace(mode_file);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(argv[first], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &process))
        return fail("cannot start the program");
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    watch.reset();
    return static_cast<int>(status);
}
