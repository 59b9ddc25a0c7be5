// Secrets leave no copy behind on the roads they take: each test runs one road with secrets of
// its own and looks for a piece of them in every block of memory given back on the way, just
// before it goes, and in the objects moved from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.hpp"
#include "core/secret.hpp"
#include "core/seed.hpp"
#include "core/u256.hpp"
#include "src/base/console.hpp"
#include "src/mining/engine.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace {

// What the thread that runs a test looks for in the memory given back, while it looks.
struct Lookout {
    std::vector<std::string> secrets;
    size_t piece = 0;  // bytes in a row that count as a piece of a secret
    size_t freed = 0;
    size_t with_secret = 0;
};
thread_local Lookout* t_lookout = nullptr;

bool holds_piece(std::span<const unsigned char> bytes, const Lookout& lookout) {
    for (const std::string& secret : lookout.secrets) {
        for (size_t at = 0; at + lookout.piece <= secret.size(); ++at) {
            const auto piece = std::span(reinterpret_cast<const unsigned char*>(secret.data()) + at,
                                         lookout.piece);
            if (std::search(bytes.begin(), bytes.end(), piece.begin(), piece.end()) != bytes.end())
                return true;
        }
    }
    return false;
}

void look_at(const void* block, size_t size) {
    Lookout* lookout = t_lookout;
    if (lookout == nullptr)
        return;
    // Nothing here may allocate: this runs inside operator delete.
    t_lookout = nullptr;
    ++lookout->freed;
    if (holds_piece(std::span(static_cast<const unsigned char*>(block), size), *lookout))
        ++lookout->with_secret;
    t_lookout = lookout;
}

// Each block starts zeroed, so that nothing given back earlier, before a test looked, shows up
// in it again; its size stands in front of it, so that exactly its bytes are looked at.
constexpr size_t kHeader = 16;  // keeps the blocks as aligned as malloc's

void* allocate(size_t size) {
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(1, size + kHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void release(void* user) {
    if (user == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(user) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    look_at(user, size);
    std::free(block);
}

}  // namespace

// Every block that C++ code gives back passes here first, so that a test can see what was left in
// it.
void* operator new(size_t size) {
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return ::operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, size_t) noexcept {
    release(block);
}
void operator delete[](void* block, size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}

namespace tamzo {
namespace {

// Looks at the blocks given back while it lives, for `piece` bytes in a row of any of `secrets`.
// The test's own copies of the secrets must outlive it.
class FreedMemory {
  public:
    FreedMemory(const std::vector<std::string>& secrets, size_t piece) {
        lookout_.secrets = secrets;
        lookout_.piece = piece;
        for (const auto& secret : lookout_.secrets)
            EXPECT_GE(secret.size(), piece) << "a secret shorter than a piece is never found";
        t_lookout = &lookout_;
    }
    ~FreedMemory() { t_lookout = nullptr; }
    FreedMemory(const FreedMemory&) = delete;
    FreedMemory& operator=(const FreedMemory&) = delete;

    [[nodiscard]] size_t freed() const { return lookout_.freed; }
    [[nodiscard]] size_t with_secret() const { return lookout_.with_secret; }
    // Whether an object still alive holds a piece of a secret in its own bytes.
    template <class T>
    [[nodiscard]] bool holds_piece_in(const T& object) const {
        return holds_piece(
            std::span(reinterpret_cast<const unsigned char*>(&object), sizeof object), lookout_);
    }

  private:
    Lookout lookout_;
};

std::string bytes_of(const U256& value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// What read_input_line reads when `text` is typed on standard input.
Result<Secret> typed_on_standard_input(const std::string& text) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    EXPECT_EQ(::write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(pipe_fds[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(pipe_fds[0], STDIN_FILENO);
    ::close(pipe_fds[0]);
    std::clearerr(stdin);
    auto line = read_input_line();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    std::clearerr(stdin);
    return line;
}

// A valid phrase whose words have five letters or more, so that five letters in a row of one of
// them cannot turn up anywhere by chance.
std::vector<std::string> long_word_phrase() {
    // About one phrase in forty qualifies; the entropies tried are always the same.
    uint64_t state = 1;
    for (int tries = 0; tries < 10'000; ++tries) {
        Entropy entropy{};
        for (auto& byte : entropy) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            byte = static_cast<uint8_t>(state >> 56);
        }
        const Secret phrase = phrase_from_entropy(entropy);
        const PhraseWords split = phrase_words_at_spaces(phrase.view());
        std::vector<std::string> words(split.words().begin(), split.words().end());
        if (std::all_of(words.begin(), words.end(), [](const auto& w) { return w.size() >= 5; }))
            return words;
    }
    ADD_FAILURE() << "no phrase of long words among the entropies tried";
    return {};
}

TEST(Secrets, TheLookoutFindsAStringFreedUnwiped) {
    const std::vector<std::string> secrets = {"Q7#kp2!Zw9@x-and-more-than-fits-in-the-string"};
    FreedMemory freed(secrets, 4);
    { std::string copy = secrets[0]; }
    EXPECT_EQ(freed.with_secret(), 1u);
}

// A password typed for the account: the raw bytes as the terminal gives them, the password made
// of them, and where it is taken from there.
TEST(Secrets, APasswordLeavesNoCopyBehind) {
    std::string long_password;
    for (int i = 0; i < 300; ++i)
        long_password += static_cast<char>('!' + (i * 37) % 90);
    // 12 bytes live inside a std::string object itself, where a move leaves them; more than the
    // reader's first buffer makes it grow.
    for (const std::string& password : {std::string("Q7#kp2!Zw9@x"), long_password}) {
        SCOPED_TRACE(password.size());
        const std::string typed = "wrong\x15" + password + "\r\n";
        const std::vector<std::string> secrets = {password};
        // The console hands its bytes over one at a time, as the seam's reader does.
        const auto console = [&](const platform::ByteSink& take) -> Status {
            for (char byte : typed)
                take(byte);
            return {};
        };
        {
            FreedMemory freed(secrets, 4);
            {
                auto raw = read_secret_line(console);
                ASSERT_TRUE(raw.has_value());
                auto read = finish_hidden_line(*raw);
                ASSERT_TRUE(read.has_value());
                EXPECT_EQ(read->view(), password);
                // As the prompt hands it on, and a command keeps it with the account it opened.
                Result<TypedPassword> prompted = TypedPassword{std::move(*read), SeenAccount()};
                EXPECT_FALSE(freed.holds_piece_in(*read));
                TypedAccount account{std::move(*prompted), AppData()};
                EXPECT_FALSE(freed.holds_piece_in(*prompted));
                EXPECT_EQ(account.typed.password.view(), password);
                TypedAccount moved = std::move(account);
                EXPECT_FALSE(freed.holds_piece_in(account));
            }
            EXPECT_GE(freed.freed(), 2u) << "the raw line and the password were given back";
            EXPECT_EQ(freed.with_secret(), 0u);
        }
    }
}

TEST(Secrets, SecretBytesAreWipedWhereverTheyGo) {
    const std::string text = "Q7#kp2!Zw9@x";
    const std::string with_a = text + "a";
    const std::string with_b = text + "b";
    const std::vector<std::string> secrets = {text};
    FreedMemory freed(secrets, 4);
    {
        Secret secret(text);
        for (int i = 0; i < 100; ++i)
            secret.push_back(static_cast<char>('a' + i % 26));
        // Every byte is kept as the buffer moves on.
        EXPECT_EQ(secret.view().substr(0, text.size()), text);
        EXPECT_EQ(secret.size(), text.size() + 100);
        EXPECT_EQ(secret.view().back(), static_cast<char>('a' + 99 % 26));
        secret.resize(text.size() + 1);
        Secret other(text);
        other = std::move(secret);
        EXPECT_FALSE(freed.holds_piece_in(secret));
        EXPECT_TRUE(other.same_as(Secret(with_a)));
        EXPECT_FALSE(other.same_as(Secret(with_b)));
        other.clear();
        EXPECT_TRUE(other.empty());
    }
    EXPECT_GE(freed.freed(), 3u);
    EXPECT_EQ(freed.with_secret(), 0u);
}

// A phrase typed for `account new --existing`, given to `tool gen-wallets`, or shown by
// `account seed`.
TEST(Secrets, PhraseWordsLeaveNoCopyBehind) {
    const std::vector<std::string> words = long_word_phrase();
    ASSERT_EQ(words.size(), 12u);
    std::string typed = "  ";
    std::string joined;
    std::vector<std::string> secrets = words;
    for (const std::string& word : words) {
        std::string shouted = word;
        std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
        secrets.push_back(shouted);
        typed += shouted + " \t ";
        joined += (joined.empty() ? "" : " ") + word;
    }
    typed += "\n";
    const U256 expected_seed =
        seed_value_from_phrase(phrase_words_at_spaces(joined).words()).value();

    FreedMemory freed(secrets, 5);
    {
        auto line = typed_on_standard_input(typed);
        ASSERT_TRUE(line.has_value());
        PhraseWords read = typed_phrase_words(line->view());
        PhraseWords kept = std::move(read);
        EXPECT_FALSE(freed.holds_piece_in(read));
        ASSERT_EQ(kept.size(), 12u);
        auto data = AppData::from_phrase(kept.words());
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->seed, expected_seed);

        const PhraseWords given = phrase_words_at_spaces(joined);
        EXPECT_EQ(seed_value_from_phrase(given.words()).value(), expected_seed);

        const Secret shown = phrase_from_seed_value(expected_seed);
        EXPECT_EQ(shown.view(), joined);
    }
    EXPECT_GE(freed.freed(), 4u);
    EXPECT_EQ(freed.with_secret(), 0u);
}

// The record holds the seed in itself and the keys in its map's nodes.
TEST(Secrets, TheRecordsSeedAndKeysAreWipedWhenTheyGo) {
    AppData data = AppData::new_empty();
    data.seed = from_u64(0x1F2E3D4C5B6A7988);
    data.seed.limbs[1] = 0x0123456789ABCDEF;
    data.add_wallets(3);
    // The seed has 128 bits: its upper half is zeros, which are no secret.
    std::vector<std::string> secrets = {bytes_of(data.seed).substr(0, 16)};
    data.wallets_map.for_each(
        [&](std::string_view, const U256& key) { secrets.push_back(bytes_of(key)); });

    FreedMemory freed(secrets, 8);
    {
        alignas(AppData) unsigned char storage[sizeof(AppData)];
        auto* copy = new (storage) AppData(data);
        AppData moved = std::move(*copy);
        copy->~AppData();
        EXPECT_FALSE(freed.holds_piece_in(storage));
        // An assignment replaces the record it lands on, keys and all.
        AppData replaced = moved;
        replaced = AppData::new_empty();
        AppData copied = AppData::new_empty();
        copied = moved;
        copied = AppData::new_random();
        const U256* key = moved.private_key_of(data.wallets_seq.at(1));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key, moved.wallets_map.find(data.wallets_seq.at(1)));
        EXPECT_EQ(*key, *data.wallets_map.find(data.wallets_seq.at(1)));
    }
    { AppData last = std::move(data); }
    EXPECT_GE(freed.freed(), 12u) << "the map nodes of every record were given back";
    EXPECT_EQ(freed.with_secret(), 0u);
}

TEST(Secrets, MiningsPrivateKeyIsWipedWhenItsSetupGoes) {
    const U256 key = random_u256();
    const std::vector<std::string> secrets = {bytes_of(key)};
    FreedMemory freed(secrets, 8);
    alignas(MiningSetup) unsigned char storage[sizeof(MiningSetup)];
    {
        MiningSetup setup{.wallet = from_u64(1),
                          .private_key = key,
                          .receiver = from_u64(2),
                          .fee_order = 12,
                          .validators = {"http://a"}};
        auto* copy = new (storage) MiningSetup(setup);
        EXPECT_TRUE(freed.holds_piece_in(storage));
        copy->~MiningSetup();
        EXPECT_FALSE(freed.holds_piece_in(storage));
        EXPECT_TRUE(freed.holds_piece_in(setup));
    }
    EXPECT_EQ(freed.with_secret(), 0u);
}

}  // namespace
}  // namespace tamzo
