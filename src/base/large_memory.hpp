#pragma once

#include <cstddef>

// Memory for tables of millions of entries.
namespace tamzo {

// Asks the kernel to back the whole pages of [data, data + bytes) with huge pages, before they
// are first touched. A table that is read and written at random (a hash index over a million
// wallets) then costs one TLB entry per 2 MB instead of per 4 kB, and far fewer page faults. Only
// a hint: where the kernel says no, nothing changes.
void prefer_huge_pages(void* data, size_t bytes);

}  // namespace tamzo
