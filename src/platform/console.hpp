#pragma once

#include <functional>

#include "core/failure.hpp"

// platform/: every service of the operating system that the program uses, behind one small
// interface, with one implementation per system (posix/ here). Nothing above this folder names
// an OS header or an OS call. The seam uses only what the core's headers define, and links
// nothing of ours.
//
// This file: the console, for a password typed without echo, and standard input.
namespace tamzo::platform {

// Takes the bytes of a line as they are read, one at a time, straight into the caller's storage:
// a password or a phrase passes through no buffer of the seam's that is not wiped.
using ByteSink = std::function<void(char byte)>;

// The console device, opened whatever standard input is, with echo off for as long as it is
// open. Line editing stays with the console (a terminal's canonical mode). Every signal that
// would end the process during the read first gives the console its mode back; a stop (Ctrl-Z)
// gives it back and hides the typing again once the process goes on. For one thread at a time.
class HiddenConsole {
  public:
    HiddenConsole() = default;
    HiddenConsole(const HiddenConsole&) = delete;
    HiddenConsole& operator=(const HiddenConsole&) = delete;
    ~HiddenConsole() { restore(); }

    // Opens the device and switches echo off. The system's failure when either cannot be done;
    // nothing is changed then.
    [[nodiscard]] Status open();
    // Hands `take` the bytes typed, as UTF-8, up to and including the first line feed, or up to
    // the end of input.
    [[nodiscard]] Status read_line(const ByteSink& take);
    // Gives the console its mode back and closes it; nothing when it is not open.
    void restore();

  private:
    bool open_ = false;
};

// Hands `take` the bytes of standard input up to and including the first line feed, or up to the
// end of input; the system's failure when a read fails.
[[nodiscard]] Status read_input_line(const ByteSink& take);

}  // namespace tamzo::platform
