#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Overwriting a secret that is about to go, the one way the whole tree does it. A plain memset of
// memory that is never read again is a dead store, which the optimiser may drop (and does, before
// a free or at the end of an object's life).
//
// GCC and clang, MinGW's GCC among them, take an empty asm statement that is handed the pointer
// and may read any memory: the bytes must then be zero before it, so the memset stays, and it
// stays an ordinary memset that the compiler writes inline (two vector stores for a 32-byte
// key), which matters where a record of millions of keys wipes each one. The asm is the
// compiler's syntax, not the system's, so it holds on every target they build. A compiler
// without it calls memset through a volatile pointer, whose target it cannot know, so it must
// make the call; that costs a call for every wipe, however small.
namespace tamzo {

inline void wipe(void* data, size_t size) {
    // An empty buffer may have no storage at all, and memset must not be handed a null pointer.
    if (size == 0)
        return;
#if defined(__GNUC__) || defined(__clang__)
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
#else
    static void* (*const volatile set)(void*, int, size_t) = std::memset;
    set(data, 0, size);
#endif
}

// Overwrites the whole buffer of a string that held a secret (its spare capacity too, where an
// earlier, longer content may linger), then empties it: for the strings that a library hands
// over. A secret of our own lives in a Secret (core/secret.hpp) instead.
inline void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    wipe(secret.data(), secret.size());
    secret.clear();
}

}  // namespace tamzo
