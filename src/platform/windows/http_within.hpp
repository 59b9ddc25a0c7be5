#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/failure.hpp"
#include "src/platform/http.hpp"

// The exchange behind http_exchange with the time limit as a value, so that a check of the
// deadline need not wait kRequestTimeLimit for every case. The program calls http_exchange,
// which is this with kRequestTimeLimit.
namespace tamzo::platform {

[[nodiscard]] Result<HttpAnswer> http_exchange_within(const std::string& url,
                                                      const std::optional<std::string>& json_body,
                                                      std::chrono::milliseconds time_limit);

}  // namespace tamzo::platform
