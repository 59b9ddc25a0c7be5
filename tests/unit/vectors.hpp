#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/coin.hpp"
#include "core/u256.hpp"

namespace tamzo::test {

// The records of one file of the independently computed vectors, those whose input.op is `op`
// (all when op is empty).
inline std::vector<nlohmann::json> load_vectors(const std::string& file,
                                                const std::string& op = "") {
    std::ifstream in(std::string(TAMZO_VECTORS_DIR) + "/" + file);
    EXPECT_TRUE(in.good()) << "missing vector file " << file;
    if (!in.good())
        return {};
    nlohmann::json all = nlohmann::json::parse(in);
    std::vector<nlohmann::json> out;
    for (auto& record : all) {
        if (op.empty() || record["input"].value("op", "") == op)
            out.push_back(record);
    }
    EXPECT_FALSE(out.empty()) << "no '" << op << "' records in " << file;
    return out;
}

inline U256 hex(const std::string& text) {
    auto value = from_hex(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(U256{});
}

// The bytes that hex text spells, two digits each, as standards write their examples.
inline std::vector<uint8_t> bytes_of_hex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The same for a key of N bytes.
template <size_t N>
std::array<uint8_t, N> array_of_hex(std::string_view hex) {
    std::array<uint8_t, N> bytes{};
    const auto spelt = bytes_of_hex(hex);
    EXPECT_EQ(spelt.size(), N) << hex;
    std::copy_n(spelt.begin(), std::min(N, spelt.size()), bytes.begin());
    return bytes;
}

// A coin map written in the vectors' form: {"ORDER": ["HEX", ...], ...}.
inline CoinMap coin_map_of(const nlohmann::json& map) {
    CoinMap out;
    for (const auto& [order, coins] : map.items()) {
        auto& set = out[std::stoull(order)];
        for (const auto& coin : coins)
            set.insert(hex(coin));
    }
    return out;
}

}  // namespace tamzo::test
