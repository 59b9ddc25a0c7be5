// base/: the plumbing both programs link (library tamzo-base): failures and their report, output
// lines, the console, and files (home paths, whole-file reads, atomic replacement).
//
// This file: passwords from the terminal without echo, and lines of standard input.
#include "src/base/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "core/text.hpp"
#include "src/base/output.hpp"
#include "src/base/wipe.hpp"

namespace tamzo {

namespace {

constexpr char kCtrlU = '\x15';

Failure invalid_utf8() {
    return Failure::custom(FailureKind::InvalidData, "stream did not contain valid UTF-8");
}

// What the signal handlers need to give the terminal its mode back and to take it away again.
// Only the main thread reads a password, and only one at a time.
volatile sig_atomic_t g_tty_fd = -1;
termios g_saved_mode{};
termios g_hidden_mode{};

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};
// Ctrl-Z, and a read or a mode change from the background.
constexpr std::array<int, 3> kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

// A signal that ends the program during the read must not leave the terminal without echo:
// restore it, then end by the same signal as if we had never caught it.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    int fd = g_tty_fd;
    if (fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_saved_mode);
    // The typed line was not echoed; start the shell's prompt on a fresh line.
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, "\n", 1);
    // SA_RESETHAND has put back the default action; the signal is blocked while we are here, so
    // it is delivered as soon as the handler returns.
    ::raise(signal_number);
}

// A stopped program must hand the shell a terminal with echo, and hide the typing again once it
// is continued, before the read goes on. The stop signals are blocked while this runs, which
// also lets the mode change pass when the process is in the background.
extern "C" void restore_terminal_and_stop(int signal_number) {
    const int saved_errno = errno;
    const int fd = g_tty_fd;
    if (fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_saved_mode);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(signal_number, &stop, &ours);
    ::raise(signal_number);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigset_t before{};
    // The pending stop is delivered here; the process resumes on SIGCONT.
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(signal_number, &ours, nullptr);
    if (fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_hidden_mode);
    errno = saved_errno;
}

// Keeps the password signals away while the handlers and the mode change hands.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held{};
        sigemptyset(&held);
        for (int signal_number : kEndingSignals)
            sigaddset(&held, signal_number);
        for (int signal_number : kStopSignals)
            sigaddset(&held, signal_number);
        ::sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_{};
};

// The terminal device with echo off for as long as this lives.
class HiddenConsole {
  public:
    HiddenConsole() = default;
    HiddenConsole(const HiddenConsole&) = delete;
    HiddenConsole& operator=(const HiddenConsole&) = delete;
    ~HiddenConsole() { restore(); }

    // Opens the terminal whatever standard input is, and switches echo off. Line editing stays
    // with the terminal driver (canonical mode).
    Status open() {
        fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            return std::unexpected(Failure::from_errno(errno));
        termios saved{};
        if (::tcgetattr(fd_, &saved) != 0)
            return std::unexpected(Failure::from_errno(errno));
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        hidden.c_lflag |= ICANON;
        SignalsHeld held;
        g_saved_mode = saved;
        g_hidden_mode = hidden;
        g_tty_fd = fd_;
        install_handlers();
        if (::tcsetattr(fd_, TCSANOW, &hidden) != 0) {
            int error = errno;
            restore_held();
            return std::unexpected(Failure::from_errno(error));
        }
        changed_ = true;
        return {};
    }

    // Bytes up to and including the first line feed, or up to the end of input.
    Result<std::string> read_raw() {
        std::string line;
        line.reserve(256);
        while (true) {
            char byte = 0;
            ssize_t got = ::read(fd_, &byte, 1);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                int error = errno;
                wipe(line);
                return std::unexpected(Failure::from_errno(error));
            }
            if (got == 0)
                break;
            append_secret(line, byte);
            if (byte == '\n')
                break;
        }
        return line;
    }

    void restore() {
        SignalsHeld held;
        restore_held();
    }

  private:
    // With the signals held, so that no handler sees the mode or its own disposition half
    // given back.
    void restore_held() {
        if (changed_)
            ::tcsetattr(fd_, TCSANOW, &g_saved_mode);
        changed_ = false;
        if (installed_) {
            for (size_t i = 0; i < kHandled; ++i)
                ::sigaction(handled_signal(i), &previous_[i], nullptr);
            installed_ = false;
        }
        g_tty_fd = -1;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    static constexpr size_t kHandled = kEndingSignals.size() + kStopSignals.size();
    static int handled_signal(size_t i) {
        return i < kEndingSignals.size() ? kEndingSignals[i]
                                         : kStopSignals[i - kEndingSignals.size()];
    }

    void install_handlers() {
        struct sigaction ending {};
        ending.sa_handler = restore_terminal_and_reraise;
        ending.sa_flags = SA_RESETHAND;
        sigemptyset(&ending.sa_mask);
        for (int signal_number : kEndingSignals)
            sigaddset(&ending.sa_mask, signal_number);
        struct sigaction stop {};
        stop.sa_handler = restore_terminal_and_stop;
        stop.sa_flags = SA_RESTART;
        sigemptyset(&stop.sa_mask);
        for (int signal_number : kStopSignals)
            sigaddset(&stop.sa_mask, signal_number);
        for (size_t i = 0; i < kHandled; ++i) {
            const int signal_number = handled_signal(i);
            ::sigaction(signal_number, nullptr, &previous_[i]);
            // A signal the caller chose to ignore (nohup, a shell without job control) stays
            // ignored.
            if (previous_[i].sa_handler == SIG_IGN)
                continue;
            ::sigaction(signal_number, i < kEndingSignals.size() ? &ending : &stop, nullptr);
        }
        installed_ = true;
    }

    int fd_ = -1;
    bool changed_ = false;
    bool installed_ = false;
    std::array<struct sigaction, kHandled> previous_{};
};

Result<std::string> read_hidden(HiddenConsole& console) {
    auto raw = console.read_raw();
    // The typed line produced no echo, so the reader ends it.
    print_line("");
    console.restore();
    if (!raw)
        return std::unexpected(raw.error());
    WipedString held(std::move(*raw));
    return finish_hidden_line(held.get());
}

}  // namespace

void append_secret(std::string& buffer, char byte) {
    if (buffer.size() == buffer.capacity()) {
        std::string bigger;
        bigger.reserve(buffer.capacity() * 2 + 16);
        bigger.append(buffer);
        wipe(buffer);
        buffer = std::move(bigger);
    }
    buffer.push_back(byte);
}

Result<std::string> finish_hidden_line(const std::string& raw) {
    if (!is_valid_utf8(raw))
        return std::unexpected(invalid_utf8());
    if (!raw.ends_with('\n')) {
        return std::unexpected(
            Failure::custom(FailureKind::UnexpectedEof, "unexpected end of file"));
    }
    std::string_view line(raw);
    line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // The terminal driver usually applies Ctrl-U (line kill) itself; this covers terminals where
    // it arrives as a character.
    if (size_t kill = line.rfind(kCtrlU); kill != std::string_view::npos) {
        line.remove_prefix(kill + 1);
    }
    return std::string(line);
}

Result<std::string> prompt_password() {
    // Echo goes off before the prompt shows, so that nothing typed right after it is echoed.
    HiddenConsole console;
    Status opened = console.open();
    errno = 0;
    std::cout << "Password: " << std::flush;
    if (!std::cout)
        return std::unexpected(Failure::from_errno(errno != 0 ? errno : EIO));
    if (!opened)
        return std::unexpected(opened.error());
    return read_hidden(console);
}

Result<std::string> read_input_line() {
    std::string line;
    int error = 0;
    flockfile(stdin);
    while (true) {
        int c = getc_unlocked(stdin);
        if (c == EOF) {
            if (ferror(stdin))
                error = errno != 0 ? errno : EIO;
            break;
        }
        append_secret(line, static_cast<char>(c));
        if (c == '\n')
            break;
    }
    funlockfile(stdin);
    if (error != 0) {
        wipe(line);
        return std::unexpected(Failure::from_errno(error));
    }
    if (!is_valid_utf8(line)) {
        wipe(line);
        return std::unexpected(invalid_utf8());
    }
    return line;
}

}  // namespace tamzo
