#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"

// The process and its threads: the system's error texts, standard streams, thread priority and
// clock, memory, and the stop signals of a server.
namespace tamzo::platform {

// The failure of work that ran out of memory, told as the system tells it.
[[nodiscard]] Failure out_of_memory();
// Its text, fixed in advance: a report of it must not need memory.
[[nodiscard]] std::string_view out_of_memory_text() noexcept;
// The failure of an errno value that the C or C++ library gave (a thread it could not start).
[[nodiscard]] Failure errno_failure(int number);
// The C library's description of the error `number` (an errno value) of a standard stream.
[[nodiscard]] std::string stream_error_text(int number);

// Writes `text`, then `ending`, to standard output and flushes them, after whatever the C and
// C++ streams hold for it (what a library printed), so that everything keeps its order. The
// pieces go as they are: a line may be a key or a phrase, and no copy is made to join them. A
// failure is OutputLost, its detail the system's reason for the write that failed.
[[nodiscard]] Status write_standard_output(std::string_view text, std::string_view ending);

// The program's arguments as UTF-8, the first its name as a usage line shows it: `argv` as it is
// on POSIX systems; on Windows the wide command line (argv holds it in the ANSI code page, which
// has no room for most letters), and the program's file name alone, without ".exe".
[[nodiscard]] std::vector<std::string> command_line_arguments(int argc, const char* const* argv);

// At the start of a run, before anything is opened: standard input, output and error that are
// closed are opened on the null device, so that no file the run opens takes their place (a
// phrase read from standard input would read the account file, a line printed would overwrite
// it); they carry bytes as they are, with no translation of line ends.
void prepare_standard_streams();
// The last resort of a report: `text` written straight to standard error, with no allocation
// and no buffer, whatever state the process is in.
void write_to_standard_error(std::string_view text) noexcept;

// Lowers the calling thread's priority below the process's other threads, so that it gives way
// to them when every core is busy. Only a wish: where the system says no, nothing changes.
void lower_thread_priority();
// The CPU time the calling thread has used, in seconds, finer than a millisecond.
[[nodiscard]] double thread_cpu_seconds();

// How many more bytes this process may take now: the least of what its limits leave above what
// it uses, and of the machine's memory above what it holds. A process started the same way, with
// the same limits, has about as much.
[[nodiscard]] uint64_t memory_room();
// Asks the system to back the whole pages of [data, data + bytes) with large pages before they
// are first touched: a table read and written at random (an index over a million wallets) then
// costs far fewer page faults and TLB misses. Only a hint.
void prefer_huge_pages(void* data, size_t bytes);

// For a server's main thread, before it starts any other: keeps the stop signals (an interrupt,
// a termination) from every thread, and a closed peer's pipe from ending the process.
void hold_stop_signals();
// Waits for a stop signal held by hold_stop_signals; returns its number.
int wait_for_stop_signal();

}  // namespace tamzo::platform
