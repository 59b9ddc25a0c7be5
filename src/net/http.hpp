#pragma once

#include <optional>
#include <string>

#include "src/base/failure.hpp"

// One blocking HTTP exchange on a fresh libcurl handle: no connection, cookie or setting is
// shared between requests, so threads may call this at the same time.
namespace tamzo {

// Longest response body taken in; a larger one counts as that node's failure.
inline constexpr size_t kMaxResponseBody = size_t{64} << 20;

struct HttpResponse {
    long status = 0;
    std::string body;
    // Set when the status arrived but the body broke off, timed out or passed kMaxResponseBody.
    std::optional<Failure> body_failure;
};

// `url` is parsed by the WHATWG rules first; the fragment is not sent. With a body the request
// is a POST of that text as "application/json", otherwise a GET. Fails when no status line
// arrived: bad URL, no connection, TLS refusal, or 30 s passed.
[[nodiscard]] Result<HttpResponse> http_request(const std::string& url,
                                                const std::optional<std::string>& json_body);

}  // namespace tamzo
