#pragma once

#include <optional>
#include <string>

#include "src/base/failure.hpp"

// The `api` commands: balance, send, split and merge.
namespace tamzo {

[[nodiscard]] Status show_balance(const std::string& wallet, bool coins, bool detailed,
                                  std::optional<char32_t> unit);
[[nodiscard]] Status send_coin(const std::string& wallet, const std::string& address,
                               const std::string& coin, const std::optional<std::string>& fee);
[[nodiscard]] Status split_coin(const std::string& wallet, const std::string& coin,
                                const std::optional<std::string>& fee);
[[nodiscard]] Status merge_coins(const std::string& wallet, const std::string& coin,
                                 const std::optional<std::string>& fee);

}  // namespace tamzo
