#include "src/base/output.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "src/base/locks.hpp"
#include "src/platform/process.hpp"

namespace tamzo {

namespace {

Mutex g_stdout_lock;
// errno of the first write to standard output that failed; 0 while none has.
std::atomic<int> g_first_write_error{0};

Failure write_failure(int error) {
    return Failure(FailureKind::OutputLost, platform::stream_error_text(error));
}

// With the lock held. std::cout shares the stdout stream (it is synchronised with stdio), so
// what the parser printed before stays in order with this. The pieces are written as they are:
// a line may be a key or a phrase, and no copy of it is made to add the line break.
Status write_and_flush(std::string_view text, std::string_view ending = {})
    REQUIRES(g_stdout_lock) {
    errno = 0;
    auto put = [](std::string_view piece) {
        return piece.empty() || std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    };
    const bool written = put(text) && put(ending);
    if (std::fflush(stdout) == 0 && written)
        return {};
    const int error = errno != 0 ? errno : EIO;
    int none = 0;
    g_first_write_error.compare_exchange_strong(none, error);
    return std::unexpected(write_failure(error));
}

}  // namespace

Status print_line(std::string_view line) {
    MutexLock guard(g_stdout_lock);
    return write_and_flush(line, "\n");
}

Status print_text(std::string_view text) {
    MutexLock guard(g_stdout_lock);
    return write_and_flush(text);
}

Status finish_standard_output() {
    MutexLock guard(g_stdout_lock);
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (const int first = g_first_write_error.load(); first != 0)
        return std::unexpected(write_failure(first));
    // A failure that happened inside the parser's own writes leaves only these marks behind.
    if (!flushed || std::ferror(stdout) != 0 || !std::cout.good())
        return std::unexpected(write_failure(error != 0 ? error : EIO));
    return {};
}

void report_line(std::string_view line) {
    // One write of the whole line: stderr is unbuffered, and two writes could let another
    // thread's line in between.
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tamzo
