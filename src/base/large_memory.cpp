#include "src/base/large_memory.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace tamzo {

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

}  // namespace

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

}  // namespace tamzo
