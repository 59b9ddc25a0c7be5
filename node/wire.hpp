#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "node/ledger.hpp"

// The JSON texts the node reads and writes: transaction groups, coin records and the saved book.
namespace tamzo::node {

// A JSON array of {"coin","addr","sign_r","sign_s"} objects, each value a hex string; other
// members are skipped. The error text says what was wrong.
[[nodiscard]] std::expected<std::vector<Transaction>, std::string> parse_transactions(
    std::string_view text);

// {"owner":"HEX","order":N,"counter":N}
[[nodiscard]] std::string dump_coin_info(const CoinRecord& record);
// {"error":"TEXT"}
[[nodiscard]] std::string dump_error(std::string_view text);

// {"coins":[{"coin":"HEX","owner":"HEX","order":N,"counter":N},...]}
[[nodiscard]] std::string dump_ledger(const Ledger& ledger);
[[nodiscard]] std::expected<Ledger, std::string> parse_ledger(std::string_view text,
                                                              uint64_t min_order);

}  // namespace tamzo::node
