#pragma once

#include <array>
#include <string_view>

// The BIP-39 English word list: 2048 lower-case words in ascending order, index = word value.
// Defined in the generated core/wordlist_english.cpp (scripts/gen-wordlist.py).
namespace tamzo {

extern const std::array<std::string_view, 2048> kEnglishWords;

}  // namespace tamzo
