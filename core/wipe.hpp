#pragma once

#include <cstddef>
#include <cstring>

// Overwriting a secret that is about to go: a plain memset of memory that is never read again
// is a dead store, which the optimiser may drop. Called through a volatile pointer, the compiler
// cannot know which function runs, so it must make the call.
namespace tamzo {

inline void wipe(void* data, size_t size) {
    static void* (*const volatile set)(void*, int, size_t) = std::memset;
    set(data, 0, size);
}

}  // namespace tamzo
