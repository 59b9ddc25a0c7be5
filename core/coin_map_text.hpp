#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/coin.hpp"

// The text of a coin map a piece at a time, for texts too large to hold whole (a mining cache of
// millions of coins is hundreds of megabytes): a scanner for the form every writer of coin maps
// uses, and the compact writer.
namespace tamzo {

// The order a member's name gives: plain decimal digits (leading zeros allowed), at most
// 2^64 - 1. parse_u64_decimal alone would also take a '+'.
[[nodiscard]] std::optional<uint64_t> order_of_key(std::string_view key);

// What a CoinMapScanner reads, in the sequence of the text. Each returns false to give up, which
// ends the scan.
class CoinMapEvents {
  public:
    // A member begins; its name read as an order.
    virtual bool order(uint64_t order) = 0;
    virtual bool coin(const U256& coin) = 0;
    // The member's array has closed.
    virtual bool order_end() = 0;

  protected:
    ~CoinMapEvents() = default;
};

// Reads the common form of a coin map: one object whose names are decimal orders and whose
// values are arrays of coins, every string printable ASCII without escapes, blanks between the
// tokens. It only ever accepts: on anything else it gives up, and the caller asks the JSON
// reader (parse_coin_map_in_full), so that the two never disagree on what a text means or on
// the error it gets.
class CoinMapScanner {
  public:
    explicit CoinMapScanner(CoinMapEvents& events) : events_(events) {}

    // The next piece of the text, cut anywhere. False once the scan has given up.
    [[nodiscard]] bool feed(std::string_view piece);
    // At the end of the text: whether it held one whole coin map and nothing but blanks after.
    [[nodiscard]] bool finish();

  private:
    enum class Step : uint8_t {
        Open,
        FirstName,
        Name,
        Colon,
        ArrayOpen,
        FirstCoin,
        Coin,
        AfterCoin,
        AfterMember,
        End,
        GaveUp,
    };

    bool give_up();
    // A whole string, in a name's or a coin's place.
    bool take_string(std::string_view text);

    CoinMapEvents& events_;
    Step step_ = Step::Open;
    // A string that a piece's end cut, while the next piece is awaited.
    bool in_string_ = false;
    std::string partial_;
};

// Collects the map of a scanned text. An order named twice gives up: the JSON reader has its own
// rule for names that repeat.
class CoinMapBuilder final : public CoinMapEvents {
  public:
    bool order(uint64_t order) override;
    bool coin(const U256& coin) override;
    bool order_end() override;
    [[nodiscard]] CoinMap take() { return std::move(map_); }

  private:
    CoinMap map_;
    CoinSet* current_ = nullptr;
    // Coins that came below an earlier one of their order: sorted in at the array's end, rather
    // than one at a time into the middle.
    std::vector<U256> out_of_order_;
};

// Tells `events` of every order and coin of `map`, ascending, as a scan of its text would; false
// when an event gave up.
bool replay_coin_map(const CoinMap& map, CoinMapEvents& events);

// Writes compact JSON, {"ORDER":["HEX",...],...}, a buffer at a time. It writes what it is given
// in the sequence given: ascending, from every writer of this program.
class CoinMapWriter {
  public:
    // Takes each full buffer, and the rest at the end; false stops the writing.
    using Flush = std::function<bool(std::string_view piece)>;
    static constexpr size_t kBufferSize = size_t{1} << 20;

    explicit CoinMapWriter(Flush flush, size_t buffer_size = kBufferSize);

    void order(uint64_t order);
    void coin(const U256& coin);
    void order_end();
    // Closes the object and hands over the rest; false when a flush failed, now or before.
    [[nodiscard]] bool finish();

  private:
    // The longest piece one call writes: a separator, a coin in quotes, and a member's opening.
    static constexpr size_t kLongestPiece = 96;

    char* room();
    void flush();

    Flush flush_;
    std::unique_ptr<char[]> buffer_;
    size_t size_;
    size_t used_ = 0;
    bool first_order_ = true;
    bool first_coin_ = true;
    bool failed_ = false;
};

}  // namespace tamzo
