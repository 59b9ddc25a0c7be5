#pragma once

#include <string>

#include "core/wipe.hpp"

namespace tamzo {

// Overwrites the whole buffer of a string that held a secret (its spare capacity too, where an
// earlier, longer content may linger), then empties it: for the strings that a library hands
// over. A secret of our own lives in a Secret (core/secret.hpp) instead.
inline void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    wipe(secret.data(), secret.size());
    secret.clear();
}

}  // namespace tamzo
