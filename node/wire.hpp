#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "node/ledger.hpp"

// The JSON texts of the node's own: coin records, errors and the saved book. Transaction groups
// are read with the shared parse_transactions.
namespace tamzo::node {

// {"owner":"HEX","order":N,"counter":N}
[[nodiscard]] std::string dump_coin_info(const CoinRecord& record);
// {"error":"TEXT"}
[[nodiscard]] std::string dump_error(std::string_view text);

// {"coins":[{"coin":"HEX","owner":"HEX","order":N,"counter":N},...]}
[[nodiscard]] std::string dump_ledger(const Ledger& ledger);
[[nodiscard]] std::expected<Ledger, std::string> parse_ledger(std::string_view text,
                                                              uint64_t min_order);

}  // namespace tamzo::node
