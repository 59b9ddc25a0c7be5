/*
 * Reads and writes the JSON text of a coin map as a stream, without building a JSON tree. The
 * scanner turns pieces of text into order, coin and order_end events; the builder collects these
 * into a CoinMap, and replay_coin_map sends the same events from a finished map. The writer goes
 * the other way, through a buffer handed to a callback whenever it runs short of room. A refusal
 * by scanner or builder is not yet an error in parse_coin_map: the full JSON reader then decides.
 */
#include "core/coin_map_text.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"

namespace tamzo {

namespace {

// Longer strings are left to the JSON reader: no coin or order needs a tenth of this, and a
// string cut by a piece's end is kept whole until it ends.
constexpr size_t kLongestString = 1024;

bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Printable ASCII without escapes: its raw text is then its value.
bool is_plain(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c != '\\' && c >= 0x20 && c <= 0x7E; });
}

// Exactly 64 hex digits, as every writer of coins writes them, else from_hex's lenient reading
// (a '+' per group, anything after 64 characters ignored), as the JSON reader's path reads them.
std::optional<U256> read_coin(std::string_view text) {
    auto coin = from_hex_exact(text);
    if (!coin)
        coin = from_hex(text);
    if (!coin)
        return std::nullopt;
    return *coin;
}

}  // namespace

std::optional<uint64_t> order_of_key(std::string_view key) {
    // The empty key needs its own test, as all_of holds for it. Leading zeros pass, so "03" and
    // "3" both give 3.
    if (key.empty() ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return parse_u64_decimal(key);
}

// Final: each later feed() returns false at once, and finish() does too.
bool CoinMapScanner::give_up() {
    step_ = Step::GaveUp;
    return false;
}

// The step alone tells an order's name from a coin. A receiver that returns false ends the scan
// just as malformed text does.
bool CoinMapScanner::take_string(std::string_view text) {
    if (step_ == Step::FirstName || step_ == Step::Name) {
        const auto order = order_of_key(text);
        if (!order || !events_.order(*order))
            return give_up();
        step_ = Step::Colon;
        return true;
    }
    const auto coin = read_coin(text);
    if (!coin || !events_.coin(*coin))
        return give_up();
    step_ = Step::AfterCoin;
    return true;
}

bool CoinMapScanner::feed(std::string_view piece) {
    if (step_ == Step::GaveUp)
        return false;
    size_t pos = 0;
    // The piece before ended inside a string. With pieces ending in "12 and starting with 3":[ the
    // kept 12 grows to 123, is taken as a name, and the scan goes on at the colon.
    if (in_string_) {
        const size_t quote = piece.find('"');
        const std::string_view part = piece.substr(0, quote);
        if (!is_plain(part) || partial_.size() + part.size() > kLongestString)
            return give_up();
        partial_ += part;
        if (quote == std::string_view::npos)
            return true;
        in_string_ = false;
        if (!take_string(partial_))
            return false;
        partial_.clear();
        pos = quote + 1;
    }
    while (pos < piece.size()) {
        const char c = piece[pos++];
        if (is_blank(c))
            continue;
        // In this switch, continue means the character is dealt with, while break means a string
        // must start here. FirstName and FirstCoin differ from Name and Coin in allowing the
        // closing bracket, so {} and [] pass but a comma before a bracket does not.
        switch (step_) {
            case Step::Open:
                if (c != '{')
                    return give_up();
                step_ = Step::FirstName;
                continue;
            case Step::FirstName:
                if (c == '}') {
                    step_ = Step::End;
                    continue;
                }
                break;
            case Step::Colon:
                if (c != ':')
                    return give_up();
                step_ = Step::ArrayOpen;
                continue;
            case Step::ArrayOpen:
                if (c != '[')
                    return give_up();
                step_ = Step::FirstCoin;
                continue;
            case Step::FirstCoin:
            case Step::AfterCoin:
                if (c == ']') {
                    if (!events_.order_end())
                        return give_up();
                    step_ = Step::AfterMember;
                    continue;
                }
                if (step_ == Step::AfterCoin) {
                    if (c != ',')
                        return give_up();
                    step_ = Step::Coin;
                    continue;
                }
                break;
            case Step::AfterMember:
                if (c == ',')
                    step_ = Step::Name;
                else if (c == '}')
                    step_ = Step::End;
                else
                    return give_up();
                continue;
            case Step::Name:
            case Step::Coin:
                break;
            case Step::End:
            case Step::GaveUp:
                return give_up();
        }
        // A name or a coin: a string, most often whole within this piece.
        if (c != '"')
            return give_up();
        // Without a closing quote, the count quote - pos is still huge and substr cuts it to the
        // piece's end.
        const size_t quote = piece.find('"', pos);
        const std::string_view text = piece.substr(pos, quote - pos);
        if (!is_plain(text) || text.size() > kLongestString)
            return give_up();
        if (quote == std::string_view::npos) {
            in_string_ = true;
            partial_.assign(text);
            return true;
        }
        if (!take_string(text))
            return false;
        pos = quote + 1;
    }
    return true;
}

// feed() also returns true for a text that stops halfway, since more may follow; only this call
// tells a complete object from a cut one.
bool CoinMapScanner::finish() {
    return !in_string_ && step_ == Step::End;
}

// A repeated number is refused because the names are gone by now: the full reader replaces the
// coins of an identical name but merges those of "3" and "03". The pointer kept here stays valid,
// as map nodes do not move.
bool CoinMapBuilder::order(uint64_t order) {
    auto [at, made] = map_.try_emplace(order);
    if (!made)
        return false;
    current_ = &at->second;
    return true;
}

// Ascending coins go straight in, smaller ones wait for order_end(), and a repeat of the last is
// dropped. For 5, 9, 7, 9 the set gets 5 and 9, 7 waits, and the second 9 is skipped.
bool CoinMapBuilder::coin(const U256& coin) {
    if (current_->empty() || current_->back() < coin)
        current_->insert(coin);
    else if (coin < current_->back())
        out_of_order_.push_back(coin);
    return true;
}

bool CoinMapBuilder::order_end() {
    if (!out_of_order_.empty()) {
        std::sort(out_of_order_.begin(), out_of_order_.end());
        current_->insert_sorted(out_of_order_);
        out_of_order_.clear();
    }
    // The room kept for coins to come, up to half the array, goes back.
    current_->shrink_to_fit();
    return true;
}

bool replay_coin_map(const CoinMap& map, CoinMapEvents& events) {
    for (const auto& [order, coins] : map) {
        if (!events.order(order))
            return false;
        for (const U256& coin : coins) {
            if (!events.coin(coin))
                return false;
        }
        if (!events.order_end())
            return false;
    }
    return true;
}

Result<CoinMap> parse_coin_map(std::string_view text) {
    {
        // The inner scope frees a half-built map before the full reader builds its own.
        CoinMapBuilder builder;
        CoinMapScanner scanner(builder);
        if (scanner.feed(text) && scanner.finish())
            return builder.take();
    }
    return parse_coin_map_in_full(text);
}

std::string dump_coin_map(const CoinMap& map) {
    // Measured first: a million coins make one allocation.
    size_t size = 2;
    for (const auto& [order, coins] : map) {
        // Six for two quotes, a colon, two brackets and a comma; 67 for a coin's 64 digits, two
        // quotes and a comma. One coin under order 3 gives 2 + 1 + 6 + 67 - 1 - 1 = 74.
        size += std::to_string(order).size() + 6 + 67 * coins.size();
        if (!coins.empty())
            --size;  // n coins, n - 1 commas
    }
    size -= map.empty() ? 0 : 1;  // n orders, n - 1 commas
    std::string out;
    out.reserve(size);
    CoinMapWriter writer(
        [&](std::string_view piece) {
            out += piece;
            return true;
        },
        std::min(size, size_t{1} << 16));
    for (const auto& [order, coins] : map) {
        writer.order(order);
        for (const U256& coin : coins)
            writer.coin(coin);
        writer.order_end();
    }
    (void)writer.finish();
    return out;
}

// The minimum of two longest pieces leaves space for one right after a flush, however small a size
// is asked for.
CoinMapWriter::CoinMapWriter(Flush flush, size_t buffer_size)
    : flush_(std::move(flush)),
      buffer_(new char[std::max(buffer_size, 2 * kLongestPiece)]),
      size_(std::max(buffer_size, 2 * kLongestPiece)) {
    buffer_[used_++] = '{';
}

// Callers may write up to kLongestPiece characters from the returned pointer, then must advance
// used_ themselves.
char* CoinMapWriter::room() {
    if (size_ - used_ < kLongestPiece)
        flush();
    return buffer_.get() + used_;
}

// After a failure the callback is not called again, but the buffer is still emptied, so later
// writes stay within it and are dropped.
void CoinMapWriter::flush() {
    if (!failed_ && used_ > 0 && !flush_(std::string_view(buffer_.get(), used_)))
        failed_ = true;
    used_ = 0;
}

void CoinMapWriter::order(uint64_t order) {
    char* p = room();
    if (!first_order_)
        *p++ = ',';
    first_order_ = false;
    first_coin_ = true;
    *p++ = '"';
    // 20 characters hold the largest 64-bit number, 18446744073709551615, so to_chars cannot run
    // out of space.
    p = std::to_chars(p, p + 20, order).ptr;
    *p++ = '"';
    *p++ = ':';
    *p++ = '[';
    used_ = static_cast<size_t>(p - buffer_.get());
}

void CoinMapWriter::coin(const U256& coin) {
    char* p = room();
    if (!first_coin_)
        *p++ = ',';
    first_coin_ = false;
    *p++ = '"';
    p = write_hex(p, coin);
    *p++ = '"';
    used_ = static_cast<size_t>(p - buffer_.get());
}

void CoinMapWriter::order_end() {
    *room() = ']';
    ++used_;
}

// To be called once, after the last order_end(). The result also covers earlier flushes, whose
// failure order() and coin() do not report.
bool CoinMapWriter::finish() {
    *room() = '}';
    ++used_;
    flush();
    return !failed_;
}

}  // namespace tamzo
