#include "src/base/large_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tamzo {

namespace {

// Smaller tables gain nothing worth a system call.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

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
