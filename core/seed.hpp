#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"
#include "core/secret.hpp"
#include "core/u256.hpp"

// Twelve-word BIP-39 phrases (English list) as a readable form of 128 bits of entropy, the seed
// value they stand for, and the endless wallet sequence of a seed value.
//
// Secrets: WalletSequence takes the seed and runs in time independent of it (and of the keys it
// makes). The phrase functions are text handling: they look words up in the
// list by the seed's bits and branch on the text, and are not constant time.
namespace tamzo {

using Entropy = std::array<uint8_t, 16>;

// The 12 words, joined with single spaces.
[[nodiscard]] Secret phrase_from_entropy(const Entropy& entropy);
[[nodiscard]] Secret generate_phrase();
// Exactly 12 words, each spelled as in the list, with a matching checksum.
[[nodiscard]] Result<U256> seed_value_from_phrase(std::span<const std::string_view> words);
// The phrase of the value's low 16 bytes; higher bits are ignored.
[[nodiscard]] Secret phrase_from_seed_value(const U256& seed);

// The words of a phrase, copied into one buffer as long as the text they came from, taken before
// the first word: it never moves while the words go in, so no word is left behind in memory given
// back, and it is wiped when the words go.
class PhraseWords {
  public:
    [[nodiscard]] size_t size() const { return words_.size(); }
    [[nodiscard]] std::span<const std::string_view> words() const { return words_; }

  private:
    friend PhraseWords typed_phrase_words(std::string_view);
    friend PhraseWords phrase_words_at_spaces(std::string_view);

    explicit PhraseWords(size_t text_size);
    void append(std::string_view piece) { text_.append(piece); }
    // Ends the word begun where the last one ended; an empty one counts only when `keep_empty`.
    void end_word(bool keep_empty);

    Secret text_;
    size_t word_start_ = 0;
    // Views of text_: where each word starts and how long it is, never its letters.
    std::vector<std::string_view> words_;
};

// The words of a phrase typed at the prompt: the line in lower case, cut at runs of Unicode white
// space. The line must be valid UTF-8; reading stops at the first malformed character.
[[nodiscard]] PhraseWords typed_phrase_words(std::string_view line);
// The words of a phrase given on the command line, cut at every single space: leading, trailing
// or doubled spaces leave empty words, which then fail the word count or the list lookup.
[[nodiscard]] PhraseWords phrase_words_at_spaces(std::string_view text);

struct WalletKeys {
    U256 address;
    U256 private_key;
};

// Wallet i has the private key encode(s^(i+1)·G) mod L, s being the seed value's low 128 bits.
class WalletSequence {
  public:
    explicit WalletSequence(const U256& seed);
    ~WalletSequence();
    WalletSequence(WalletSequence&&) noexcept;
    WalletSequence& operator=(WalletSequence&&) noexcept;

    // The next wallet's private key.
    [[nodiscard]] U256 next();
    // Advances by n wallets without yielding them, in one scalar multiplication whatever n is.
    void skip(uint64_t n);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamzo
