#pragma once

#include <cstddef>
#include <cstdint>

// Memory for tables of millions of entries.
namespace tamzo {

// Asks the kernel to back the whole pages of [data, data + bytes) with huge pages, before they
// are first touched. A table that is read and written at random (a hash index over a million
// wallets) then costs one TLB entry per 2 MB instead of per 4 kB, and far fewer page faults. Only
// a hint: where the kernel says no, nothing changes.
void prefer_huge_pages(void* data, size_t bytes);

// How many more bytes this process may take now: the least of what its address-space limit and
// its data limit leave above what it uses (getrlimit, /proc/self/status), and of the machine's
// memory above what it holds resident. A process started the same way, with the same limits,
// has about as much.
[[nodiscard]] uint64_t memory_room();

}  // namespace tamzo
