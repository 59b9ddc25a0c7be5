#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "src/platform/console.hpp"

// The hidden console read of Windows, apart from the console itself, so that what a real console
// under Wine cannot be made to do (a line ended by a line feed alone, the end of input, Ctrl-C in
// the middle of a read) is tried against a console of a test's own.
namespace tamzo::platform {

// What the read needs of a console: "CONIN$" and its mode, and its lines as UTF-16.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // Each returns false with the system's last error set, as the calls they stand for do.
    [[nodiscard]] virtual bool open() = 0;
    [[nodiscard]] virtual bool get_mode(DWORD& mode) = 0;
    [[nodiscard]] virtual bool set_mode(DWORD mode) = 0;
    // Up to `room` characters of the line being typed; none at the end of input.
    [[nodiscard]] virtual bool read(wchar_t* into, DWORD room, DWORD& got) = 0;
    virtual void close() = 0;
};

// Line input with processed input and no echo: ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT.
inline constexpr DWORD kHiddenMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;

// One hidden read on `device`: opened, its mode saved and set to kHiddenMode, the line read, the
// mode given back. While the mode is changed, console_event gives it back before an interrupt,
// a break or the console's closing ends the process. One at a time in a process.
class HiddenRead {
  public:
    explicit HiddenRead(ConsoleDevice& device) : device_(device) {}
    HiddenRead(const HiddenRead&) = delete;
    HiddenRead& operator=(const HiddenRead&) = delete;
    ~HiddenRead() { restore(); }

    [[nodiscard]] Status open();
    // The line's bytes as UTF-8, up to and including the first line feed, or up to the end of
    // input; text that is not well-formed UTF-16 gives bytes that are not UTF-8 either.
    [[nodiscard]] Status read_line(const ByteSink& take);
    void restore();

  private:
    ConsoleDevice& device_;
    bool opened_ = false;
    bool changed_ = false;
    DWORD saved_mode_ = 0;
};

// The console control handler: on Ctrl-C, Ctrl-Break or the console's closing, gives a changed
// console its mode back and ends the typed line, then lets the next handler (the system's, which
// ends the process) take the event. Runs on a thread of the system's.
BOOL WINAPI console_event(DWORD event);

// UTF-16 as UTF-8, handed to `take` a byte at a time up to and including the first line feed,
// in pieces as reads give them: a character beyond the first plane may come as two halves in
// two reads. A lone half comes out as a byte that UTF-8 never holds (0xFF), so that the line
// fails as text that is not UTF-8.
class Utf16ToUtf8 {
  public:
    explicit Utf16ToUtf8(const ByteSink& take) : take_(take) {}
    // True once the line feed was handed over; what follows it in `text` is left.
    bool feed(std::wstring_view text);
    // The end of input: a first half still waiting for its second is a lone half.
    void finish();

  private:
    const ByteSink& take_;
    char32_t high_ = 0;
};

// The whole of `text` through Utf16ToUtf8: true when a line feed was among it.
bool hand_over_as_utf8(std::wstring_view text, const ByteSink& take);

}  // namespace tamzo::platform
