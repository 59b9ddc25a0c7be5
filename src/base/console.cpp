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
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "src/base/output.hpp"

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

// Ctrl-Z, and a read or a mode change from the background.
constexpr std::array<int, 3> kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

// Every signal whose default action ends the process and that a handler can catch: any of them
// may come while echo is off, from the keyboard (Ctrl-C, Ctrl-\), from kill, or from a closed
// pipe or an expired timer.
const std::vector<int>& ending_signals() {
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
        list.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
        list.push_back(SIGPWR);
#endif
        // The C library keeps the real-time signals below SIGRTMIN for itself.
        for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
            list.push_back(signal_number);
        return list;
    }();
    return signals;
}

// The signals that the handlers below take over, and that are held while they change hands.
sigset_t handled_signals() {
    sigset_t set{};
    sigemptyset(&set);
    for (int signal_number : ending_signals())
        sigaddset(&set, signal_number);
    for (int signal_number : kStopSignals)
        sigaddset(&set, signal_number);
    return set;
}

// A signal that ends the program during the read must not leave the terminal without echo:
// restore it, then end by the same signal as if we had never caught it.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    const int fd = g_tty_fd;
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &g_saved_mode);
        // A stop that is still pending must not hide the typing again on its way out.
        g_tty_fd = -1;
    }
    // The typed line was not echoed; start the shell's prompt on a fresh line.
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, "\n", 1);
    // SA_RESETHAND has put back the default action; the signal is blocked while we are here, so
    // it is delivered as soon as the handler returns: with its own exit status, and a core dump
    // where that is its default.
    ::raise(signal_number);
}

// A stopped program must hand the shell a terminal with echo, and hide the typing again once it
// is continued, before the read goes on. The stop signals are blocked while this runs, which
// also lets the mode change pass when the process is in the background.
extern "C" void restore_terminal_and_stop(int signal_number) {
    const int saved_errno = errno;
    if (const int fd = g_tty_fd; fd >= 0)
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
    if (const int fd = g_tty_fd; fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_hidden_mode);
    errno = saved_errno;
}

// Keeps the password signals away while the handlers and the mode change hands.
class SignalsHeld {
  public:
    SignalsHeld() {
        const sigset_t held = handled_signals();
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

    Result<Secret> read_raw() { return read_secret_line(fd_); }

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
        for (size_t i = 0; i < installed_; ++i)
            ::sigaction(previous_[i].first, &previous_[i].second, nullptr);
        installed_ = 0;
        g_tty_fd = -1;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void install_handlers() {
        const sigset_t all = handled_signals();
        struct sigaction ending {};
        ending.sa_handler = restore_terminal_and_reraise;
        ending.sa_flags = SA_RESETHAND;
        // Every other one too, so that none runs halfway through the restore.
        ending.sa_mask = all;
        struct sigaction stop {};
        stop.sa_handler = restore_terminal_and_stop;
        stop.sa_flags = SA_RESTART;
        sigemptyset(&stop.sa_mask);
        for (int signal_number : kStopSignals)
            sigaddset(&stop.sa_mask, signal_number);
        auto take_over = [&](int signal_number, const struct sigaction& ours) {
            struct sigaction previous {};
            if (::sigaction(signal_number, nullptr, &previous) != 0)
                return;
            // Only signals left at their default: one the caller chose to ignore (nohup, a
            // shell without job control) stays ignored, and one that has a handler already (a
            // sanitizer's, a profiler's) does not end the process by itself.
            if (previous.sa_handler != SIG_DFL)
                return;
            if (::sigaction(signal_number, &ours, nullptr) == 0)
                previous_[installed_++] = {signal_number, previous};
        };
        for (int signal_number : ending_signals())
            take_over(signal_number, ending);
        for (int signal_number : kStopSignals)
            take_over(signal_number, stop);
    }

    int fd_ = -1;
    bool changed_ = false;
    // The dispositions taken over, to be given back.
    std::array<std::pair<int, struct sigaction>, NSIG + kStopSignals.size()> previous_{};
    size_t installed_ = 0;
};

Result<Secret> read_hidden(HiddenConsole& console) {
    auto raw = console.read_raw();
    // The typed line produced no echo, so the reader ends it.
    print_line("");
    console.restore();
    if (!raw)
        return std::unexpected(raw.error());
    return finish_hidden_line(*raw);
}

}  // namespace

Result<Secret> read_secret_line(int fd) {
    Secret line;
    // Room for any password typed by hand: the buffer is not moved (and wiped) while it fills.
    line.reserve(256);
    while (true) {
        char byte = 0;
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(Failure::from_errno(errno));
        }
        if (got == 0)
            break;
        line.push_back(byte);
        if (byte == '\n')
            break;
    }
    return line;
}

Result<Secret> finish_hidden_line(const Secret& raw) {
    if (!is_valid_utf8(raw.view()))
        return std::unexpected(invalid_utf8());
    if (!raw.view().ends_with('\n')) {
        return std::unexpected(
            Failure::custom(FailureKind::UnexpectedEof, "unexpected end of file"));
    }
    std::string_view line = raw.view();
    line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // The terminal driver usually applies Ctrl-U (line kill) itself; this covers terminals where
    // it arrives as a character.
    if (size_t kill = line.rfind(kCtrlU); kill != std::string_view::npos) {
        line.remove_prefix(kill + 1);
    }
    return Secret(line);
}

Result<Secret> prompt_password() {
    // Echo goes off before the prompt shows, so that nothing typed right after it is echoed.
    HiddenConsole console;
    Status opened = console.open();
    if (auto shown = print_text("Password: "); !shown)
        return std::unexpected(shown.error());
    if (!opened)
        return std::unexpected(opened.error());
    return read_hidden(console);
}

Result<Secret> read_input_line() {
    Secret line;
    int error = 0;
    flockfile(stdin);
    while (true) {
        int c = getc_unlocked(stdin);
        if (c == EOF) {
            if (ferror(stdin))
                error = errno != 0 ? errno : EIO;
            break;
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    funlockfile(stdin);
    if (error != 0)
        return std::unexpected(Failure::from_errno(error));
    if (!is_valid_utf8(line.view()))
        return std::unexpected(invalid_utf8());
    return line;
}

}  // namespace tamzo
