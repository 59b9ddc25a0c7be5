// core/: the pure library that the client and tamzo-node share: 256-bit numbers, the hash and
// its search kernels, the curve and the signature scheme, phrases and wallets, coins, transfers
// and balances, the default nodes and the first-answer rule. Computation only: no I/O, no state
// but the per-thread random generator.
#include "core/balance.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "core/text.hpp"

namespace tamzo {
namespace {

// A term of 2^1024 or more already rounds to infinity. Below that every term is under 2^1088
// (a count is under 2^64) and there are fewer than 1025 such orders, so the exact sum stays
// under 2^1099 and fits these limbs.
constexpr uint64_t kInfiniteOrder = 1024;
constexpr size_t kSumLimbs = 18;  // 1152 bits

class ExactSum {
  public:
    void add_shifted(uint64_t count, uint64_t shift) {
        size_t limb = shift / 64;
        const unsigned offset = shift % 64;
        // count << offset spans two limbs.
        uint64_t low = count << offset;
        uint64_t high = offset == 0 ? 0 : count >> (64 - offset);
        add_at(limb, low);
        add_at(limb + 1, high);
    }

    [[nodiscard]] double rounded() const {
        size_t top = kSumLimbs;
        while (top > 0 && limbs_[top - 1] == 0)
            --top;
        if (top == 0)
            return 0.0;
        const unsigned bits = static_cast<unsigned>(64 * top - std::countl_zero(limbs_[top - 1]));
        if (bits <= 64)
            return static_cast<double>(limbs_[0]);  // one correct rounding
        // The top 64 bits, with every lower bit folded into the last one: that bit lies below the
        // rounding position of a 53-bit mantissa, so it only breaks ties, as the lost bits would.
        const unsigned shift = bits - 64;
        uint64_t head = bits_at(shift);
        bool sticky = false;
        for (size_t i = 0; i < shift / 64; ++i)
            sticky |= limbs_[i] != 0;
        if (shift % 64 != 0)
            sticky |= (limbs_[shift / 64] << (64 - shift % 64)) != 0;
        head |= sticky ? 1 : 0;
        return std::ldexp(static_cast<double>(head), static_cast<int>(shift));
    }

  private:
    void add_at(size_t limb, uint64_t value) {
        for (; value != 0 && limb < kSumLimbs; ++limb) {
            limbs_[limb] += value;
            value = limbs_[limb] < value ? 1 : 0;
        }
    }

    // The 64 bits starting at bit `shift`.
    [[nodiscard]] uint64_t bits_at(unsigned shift) const {
        const size_t limb = shift / 64;
        const unsigned offset = shift % 64;
        uint64_t value = limbs_[limb] >> offset;
        if (offset != 0 && limb + 1 < kSumLimbs)
            value |= limbs_[limb + 1] << (64 - offset);
        return value;
    }

    std::array<uint64_t, kSumLimbs> limbs_{};
};

}  // namespace

double total_worth(const CoinMap& map) {
    ExactSum sum;
    for (const auto& [order, coins] : map) {
        if (coins.empty())
            continue;
        if (order >= kInfiniteOrder)
            return INFINITY;
        sum.add_shifted(coins.size(), order);
    }
    return sum.rounded();
}

Result<double> in_unit(double total, char32_t unit) {
    if (unit < U'A')
        return fail(FailureKind::InvalidUnit, encode_utf8(unit));
    for (char32_t d = unit - U'A'; d > 0 && total != 0.0; --d)
        total *= 0.0009765625;
    return total;
}

std::string plain_decimal(double value) {
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    if (std::isnan(value))
        return "NaN";
    std::array<char, 64> buffer;
    // Shortest round-trip digits in scientific form d.ddde±x, then laid out without exponent.
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    std::string text(buffer.data(), end);
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point >= count)
        return sign + digits + std::string(point - count, '0');
    if (point <= 0)
        return sign + "0." + std::string(-point, '0') + digits;
    return sign + digits.substr(0, point) + "." + digits.substr(point);
}

Result<std::string> balance_total_line(const CoinMap& map, char32_t unit) {
    auto value = in_unit(total_worth(map), unit);
    if (!value)
        return std::unexpected(value.error());
    // The unit comes from the command line as any character, DEL and C1 included.
    return plain_decimal(*value) + " " + escape_for_display(encode_utf8(unit));
}

}  // namespace tamzo
