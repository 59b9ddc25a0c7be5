// The one place where the system's error numbers become text, for the Windows files of the seam.
#include "src/platform/windows/system_error.hpp"

#include <cstring>

namespace tamzo::platform {

std::wstring to_wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // The first call, given no buffer, only measures: it returns the count of UTF-16 units, which
    // sizes the string for the second call. Since the byte count is passed explicitly, no
    // terminating null is counted or written. The two bytes of "é" give a length of 1.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    // The system's conversion treats a length of zero as an error, so empty text is answered
    // before the call.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string system_message(DWORD code, HMODULE module) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast of &text
    // below and the LocalFree. Placeholders such as %1 stay as they stand, because no arguments
    // are passed for them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM |
                        (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    const DWORD length =
        ::FormatMessageW(flags, module, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                         reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description;
    if (length > 0 && text != nullptr)
        description = to_utf8(std::wstring_view(text, length));
    if (text != nullptr)
        ::LocalFree(text);
    // The system's texts end with a line break, which a one-line report has no room for.
    while (!description.empty() &&
           (description.back() == '\n' || description.back() == '\r' || description.back() == ' '))
        description.pop_back();
    return description;
}

Failure windows_failure(DWORD code) {
    std::string description = system_message(code);
    // An unknown code still gives a readable failure: without a description, 5 becomes "Windows
    // error 5 (os error 5)".
    if (description.empty())
        description = "Windows error " + std::to_string(code);
    return Failure(FailureKind::System, description + " (os error " + std::to_string(code) + ")");
}

Failure last_failure() {
    // The code is read before windows_failure runs, as the calls made there can replace the
    // thread's last error.
    return windows_failure(::GetLastError());
}

std::string errno_text(int number) {
    return std::strerror(number);
}

}  // namespace tamzo::platform
