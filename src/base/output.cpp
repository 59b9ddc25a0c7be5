#include "src/base/output.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "src/base/locks.hpp"
#include "src/platform/process.hpp"

namespace tamzo {

namespace {

Mutex g_stdout_lock;
// The first write to standard output that failed, if one has.
std::optional<Failure> g_first_write_failure GUARDED_BY(g_stdout_lock);

Status write_and_flush(std::string_view text, std::string_view ending = {})
    REQUIRES(g_stdout_lock) {
    Status written = platform::write_standard_output(text, ending);
    if (!written && !g_first_write_failure)
        g_first_write_failure = written.error();
    return written;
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
    if (g_first_write_failure)
        return std::unexpected(*g_first_write_failure);
    // A failure that happened inside the parser's own writes leaves only these marks behind.
    if (!flushed || std::ferror(stdout) != 0 || !std::cout.good())
        return fail(FailureKind::OutputLost, platform::stream_error_text(error != 0 ? error : EIO));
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
