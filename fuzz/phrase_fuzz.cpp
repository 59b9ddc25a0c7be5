#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/seed.hpp"

// The phrase reader on any text split at spaces: an accepted phrase is the phrase of its value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> words;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    auto seed = tamzo::seed_value_from_phrase(words);
    if (seed && tamzo::phrase_from_seed_value(*seed).view() != text)
        std::abort();
    return 0;
}
