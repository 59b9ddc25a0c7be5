#include "core/seed.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/edwards.hpp"
#include "core/random.hpp"
#include "core/scalar25519.hpp"
#include "core/schema.hpp"
#include "core/system_primitives.hpp"
#include "core/text.hpp"
#include "core/wipe.hpp"
#include "core/wordlist_english.hpp"

namespace tamzo {

namespace {

// The BIP-39 checksum of 16 bytes: the first 4 bits of their SHA-256 digest.
unsigned checksum4(const Entropy& entropy) {
    auto digest = sha256(entropy);
    // SHA-256 of 16 bytes cannot fail short of a broken system; there is no sound way on then.
    if (!digest)
        std::abort();
    const unsigned checksum = (*digest)[0] >> 4;
    // The rest of the digest of a secret says as much about it as its first bits.
    wipe(digest->data(), digest->size());
    return checksum;
}

// The longest word of the list has 8 letters.
constexpr size_t kLongestWord = 8;

// The index of a word in the list, or -1. The comparison is exact (case included).
int word_index(std::string_view word) {
    auto it = std::lower_bound(kEnglishWords.begin(), kEnglishWords.end(), word);
    if (it == kEnglishWords.end() || *it != word)
        return -1;
    return static_cast<int>(it - kEnglishWords.begin());
}

// The 132 bits (entropy, then checksum) as twelve 11-bit indices, most significant bit first.
std::array<unsigned, 12> word_indices(const Entropy& entropy) {
    std::array<uint8_t, 17> bits{};
    std::copy(entropy.begin(), entropy.end(), bits.begin());
    bits[16] = static_cast<uint8_t>(checksum4(entropy) << 4);
    std::array<unsigned, 12> indices{};
    for (unsigned w = 0; w < 12; ++w) {
        unsigned value = 0;
        for (unsigned b = 0; b < 11; ++b) {
            unsigned pos = w * 11 + b;
            value = (value << 1) | ((bits[pos / 8] >> (7 - pos % 8)) & 1);
        }
        indices[w] = value;
    }
    return indices;
}

Entropy entropy_of(const U256& seed) {
    Bytes32 bytes = to_bytes_le(seed);
    Entropy entropy{};
    std::copy_n(bytes.begin(), entropy.size(), entropy.begin());
    return entropy;
}

U256 seed_of(const Entropy& entropy) {
    Bytes32 bytes{};
    std::copy(entropy.begin(), entropy.end(), bytes.begin());
    return from_bytes_le(bytes);
}

}  // namespace

Secret phrase_from_entropy(const Entropy& entropy) {
    Secret phrase;
    // Room for the longest phrase, so that it is never copied as it grows.
    phrase.reserve(12 * (kLongestWord + 1));
    for (unsigned index : word_indices(entropy)) {
        if (!phrase.empty())
            phrase.push_back(' ');
        phrase.append(kEnglishWords[index]);
    }
    return phrase;
}

Secret generate_phrase() {
    Entropy entropy = random_bytes16();
    Secret phrase = phrase_from_entropy(entropy);
    wipe(entropy.data(), entropy.size());
    return phrase;
}

Result<U256> seed_value_from_phrase(std::span<const std::string_view> words) {
    if (words.size() != 12)
        return fail(FailureKind::InvalidPhrase);
    std::array<uint8_t, 17> bits{};
    for (unsigned w = 0; w < 12; ++w) {
        int index = word_index(words[w]);
        if (index < 0)
            return fail(FailureKind::InvalidPhrase);
        for (unsigned b = 0; b < 11; ++b) {
            unsigned pos = w * 11 + b;
            if ((static_cast<unsigned>(index) >> (10 - b)) & 1)
                bits[pos / 8] |= 0x80 >> (pos % 8);
        }
    }
    Entropy entropy{};
    std::copy_n(bits.begin(), entropy.size(), entropy.begin());
    if (static_cast<unsigned>(bits[16] >> 4) != checksum4(entropy)) {
        return fail(FailureKind::InvalidPhrase);
    }
    return seed_of(entropy);
}

Secret phrase_from_seed_value(const U256& seed) {
    Entropy entropy = entropy_of(seed);
    Secret phrase = phrase_from_entropy(entropy);
    wipe(entropy.data(), entropy.size());
    return phrase;
}

// The seed value has 128 bits: a public bound that keeps each step's multiplication as long as
// the seed, without following its actual length.
constexpr unsigned kSeedBits = 128;
// A product modulo L is below L < 2^253.
constexpr unsigned kScalarBits = 253;

struct WalletSequence::State {
    Point point;  // s^i·G after i steps, kept projective
    U256 scalar;  // the seed value's low 128 bits
    // Both give every later key of the account.
    ~State() {
        wipe(&point, sizeof point);
        wipe(&scalar, sizeof scalar);
    }
};

WalletSequence::WalletSequence(const U256& seed)
    : state_(std::make_unique<State>(State{base_point(), seed_of(entropy_of(seed))})) {}
WalletSequence::~WalletSequence() = default;
WalletSequence::WalletSequence(WalletSequence&&) noexcept = default;
WalletSequence& WalletSequence::operator=(WalletSequence&&) noexcept = default;

U256 WalletSequence::next() {
    state_->point = scalar_mul(state_->scalar, state_->point, kSeedBits);
    return sc_reduce(encode_secret_point(state_->point));
}

// Every point of the sequence is a multiple of G, whose order is L: n steps by s are one step by
// s^n mod L. The exponent is public, so square-and-multiply may follow its bits; the products
// are constant time in s.
void WalletSequence::skip(uint64_t n) {
    if (n == 0)
        return;
    U256 factor = from_u64(1);
    U256 power = state_->scalar;  // below 2^128, so already below L
    for (uint64_t rest = n; rest != 0; rest >>= 1) {
        if ((rest & 1) != 0)
            factor = sc_mul(factor, power);
        if (rest > 1)
            power = sc_mul(power, power);
    }
    state_->point = scalar_mul(factor, state_->point, kScalarBits);
    wipe(&factor, sizeof factor);
    wipe(&power, sizeof power);
}

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

PhraseWords::PhraseWords(size_t text_size) {
    // Lower-casing never lengthens a word, so the words take no more room than their text.
    text_.reserve(text_size);
}

void PhraseWords::end_word(bool keep_empty) {
    if (text_.size() > word_start_ || keep_empty)
        words_.emplace_back(text_.data() + word_start_, text_.size() - word_start_);
    word_start_ = text_.size();
}

// Only ASCII letters and the Kelvin sign (whose lower case is 'k') can lower-case into a listed
// word; every other character leaves the word outside the list whatever its case, so it is kept
// as it is.
PhraseWords typed_phrase_words(std::string_view line) {
    PhraseWords words(line.size());
    while (!line.empty()) {
        auto cp = first_code_point(line);
        if (!cp)
            break;
        if (is_white_space(cp->value)) {
            words.end_word(false);
        } else if (cp->value >= 'A' && cp->value <= 'Z') {
            const char lower = static_cast<char>(cp->value - 'A' + 'a');
            words.append(std::string_view(&lower, 1));
        } else if (cp->value == 0x212A) {
            words.append("k");
        } else {
            words.append(line.substr(0, cp->length));
        }
        line.remove_prefix(cp->length);
    }
    words.end_word(false);
    return words;
}

PhraseWords phrase_words_at_spaces(std::string_view text) {
    PhraseWords words(text.size());
    for (char ch : text) {
        if (ch == ' ') {
            words.end_word(true);
        } else {
            words.append(std::string_view(&ch, 1));
        }
    }
    words.end_word(true);
    return words;
}

}  // namespace tamzo
