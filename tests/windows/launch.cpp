// The end-to-end suites' way into a Windows program under Wine: sets or removes environment
// variables on the Windows side (Wine sets USERPROFILE itself, whatever the Linux side says),
// gives the program a file as its standard input when asked (a redirection on the Linux side
// would stop its console reads), then runs it on the same console and with the same standard
// output and error, and ends with its exit status.
//
//   launch.exe [NAME=VALUE | -NAME | --stdin=FILE]... -- PROGRAM [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <string>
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

int fail(const char* what) {
    std::fprintf(stderr, "launch: %s (error %lu)\n", what, ::GetLastError());
    return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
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
        } else if (word.size() > 1 && word[0] == L'-') {
            ::SetEnvironmentVariableW(word.substr(1).c_str(), nullptr);
        } else if (const size_t equals = word.find(L'='); equals != std::wstring::npos) {
            ::SetEnvironmentVariableW(word.substr(0, equals).c_str(),
                                      word.substr(equals + 1).c_str());
        } else {
            std::fprintf(stderr,
                         "usage: launch.exe [NAME=VALUE | -NAME | --stdin=FILE]... -- "
                         "PROGRAM [ARGUMENT...]\n");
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
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    // The program's Ctrl-C is its own; the launcher waits for its end and tells its status.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(argv[first], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &process))
        return fail("cannot start the program");
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
