// The process and its threads on POSIX systems.
#include "src/platform/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "src/platform/posix/system_error.hpp"

namespace tamzo::platform {

namespace {

// Smaller tables gain nothing worth a system call.
constexpr size_t kHugePage = size_t{2} << 20;

// A limit less what is used of it; nothing left when more is used already.
uint64_t left(uint64_t limit, uint64_t used) {
    return limit > used ? limit - used : 0;
}

// The current soft limit, or the largest number for none.
uint64_t limit_of(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return limit.rlim_cur;
}

// Bytes of a line "Name:   1234 kB" of /proc/self/status; 0 where there is no such line.
struct Usage {
    uint64_t address_space = 0;  // VmSize
    uint64_t data = 0;           // VmData
    uint64_t resident = 0;       // VmRSS
};

Usage usage_now() {
    Usage usage;
    std::ifstream status("/proc/self/status");
    std::string name;
    uint64_t kilobytes = 0;
    while (status >> name) {
        if (name == "VmSize:" && status >> kilobytes)
            usage.address_space = kilobytes << 10;
        else if (name == "VmData:" && status >> kilobytes)
            usage.data = kilobytes << 10;
        else if (name == "VmRSS:" && status >> kilobytes)
            usage.resident = kilobytes << 10;
    }
    return usage;
}

sigset_t stop_signals() {
    sigset_t set{};
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

Failure out_of_memory() {
    return Failure(FailureKind::System, std::string(out_of_memory_text()));
}

std::string_view out_of_memory_text() noexcept {
    // What system_failure(ENOMEM) says.
    return "Cannot allocate memory (os error 12)";
}

Failure errno_failure(int number) {
    return system_failure(number);
}

std::string stream_error_text(int number) {
    return error_text(number);
}

// Through the C library's stream, which std::cout shares (it is synchronised with stdio), so
// that what a library printed before stays in order; the stream's errno is the write's own.
Status write_standard_output(std::string_view text, std::string_view ending) {
    errno = 0;
    auto put = [](std::string_view piece) {
        return piece.empty() || std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    };
    const bool written = put(text) && put(ending);
    if (std::fflush(stdout) == 0 && written)
        return {};
    return fail(FailureKind::OutputLost, error_text(errno != 0 ? errno : EIO));
}

std::vector<std::string> command_line_arguments(int argc, const char* const* argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepare_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, which is this one: the lower ones are open now.
        // Should even that fail, nothing better can be done than going on.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

void write_to_standard_error(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void lower_thread_priority() {
    // On Linux the nice value belongs to the thread that names its own id.
    const pid_t self = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0)
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(nice + 10, 19));
}

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

uint64_t memory_room() {
    const Usage usage = usage_now();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    const uint64_t machine = pages > 0 && page_size > 0
                                 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                                 : UINT64_MAX;
    return std::min({left(limit_of(RLIMIT_AS), usage.address_space),
                     left(limit_of(RLIMIT_DATA), usage.data), left(machine, usage.resident)});
}

void prefer_huge_pages(void* data, size_t bytes) {
    if (bytes < 2 * kHugePage)
        return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > first)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void hold_stop_signals() {
    // Taken by sigwait on the calling thread alone; every thread started later inherits the
    // blocked mask, so none of them is interrupted in the middle of its work.
    const sigset_t stops = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A peer that hangs up early must cost one answer, not the server.
    ::signal(SIGPIPE, SIG_IGN);
}

int wait_for_stop_signal() {
    const sigset_t stops = stop_signals();
    int signal_number = 0;
    ::sigwait(&stops, &signal_number);
    return signal_number;
}

}  // namespace tamzo::platform
