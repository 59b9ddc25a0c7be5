// The console of POSIX systems: the controlling terminal, with echo switched off by termios.
#include "src/platform/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "src/platform/posix/system_error.hpp"

namespace tamzo::platform {

namespace {

// What the signal handlers need to give the terminal its mode back and to take it away again.
// Only the main thread reads a password, and only one at a time.
volatile sig_atomic_t g_tty_fd = -1;
termios g_saved_mode{};
termios g_hidden_mode{};
bool g_changed = false;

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

// The dispositions taken over, to be given back.
std::array<std::pair<int, struct sigaction>, NSIG + kStopSignals.size()> g_previous{};
size_t g_installed = 0;
int g_fd = -1;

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
        // Only signals left at their default: one the caller chose to ignore (nohup, a shell
        // without job control) stays ignored, and one that has a handler already (a
        // sanitizer's, a profiler's) does not end the process by itself.
        if (previous.sa_handler != SIG_DFL)
            return;
        if (::sigaction(signal_number, &ours, nullptr) == 0)
            g_previous[g_installed++] = {signal_number, previous};
    };
    for (int signal_number : ending_signals())
        take_over(signal_number, ending);
    for (int signal_number : kStopSignals)
        take_over(signal_number, stop);
}

// With the signals held, so that no handler sees the mode or its own disposition half given
// back.
void restore_held() {
    if (g_changed)
        ::tcsetattr(g_fd, TCSANOW, &g_saved_mode);
    g_changed = false;
    for (size_t i = 0; i < g_installed; ++i)
        ::sigaction(g_previous[i].first, &g_previous[i].second, nullptr);
    g_installed = 0;
    g_tty_fd = -1;
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

}  // namespace

Status HiddenConsole::open() {
    open_ = true;
    g_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (g_fd < 0)
        return std::unexpected(last_failure());
    termios saved{};
    if (::tcgetattr(g_fd, &saved) != 0)
        return std::unexpected(last_failure());
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    hidden.c_lflag |= ICANON;
    SignalsHeld held;
    g_saved_mode = saved;
    g_hidden_mode = hidden;
    g_tty_fd = g_fd;
    install_handlers();
    if (::tcsetattr(g_fd, TCSANOW, &hidden) != 0) {
        const int error = errno;
        restore_held();
        return std::unexpected(system_failure(error));
    }
    g_changed = true;
    return {};
}

Status HiddenConsole::read_line(const ByteSink& take) {
    while (true) {
        char byte = 0;
        const ssize_t got = ::read(g_fd, &byte, 1);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_failure());
        }
        if (got == 0)
            return {};
        take(byte);
        if (byte == '\n')
            return {};
    }
}

void HiddenConsole::restore() {
    if (!open_)
        return;
    open_ = false;
    SignalsHeld held;
    restore_held();
}

Status read_input_line(const ByteSink& take) {
    // Under the stream's lock, given back also when `take` throws.
    struct StreamLock {
        StreamLock() { flockfile(stdin); }
        ~StreamLock() { funlockfile(stdin); }
        StreamLock(const StreamLock&) = delete;
        StreamLock& operator=(const StreamLock&) = delete;
    };
    int error = 0;
    StreamLock lock;
    while (true) {
        const int c = getc_unlocked(stdin);
        if (c == EOF) {
            if (ferror(stdin))
                error = errno != 0 ? errno : EIO;
            break;
        }
        take(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    if (error != 0)
        return std::unexpected(system_failure(error));
    return {};
}

}  // namespace tamzo::platform
