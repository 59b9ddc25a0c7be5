#pragma once

#include <optional>
#include <string>

#include "core/failure.hpp"
#include "src/platform/http.hpp"

// One HTTP exchange with a node, its URL read by the WHATWG rules first: on a fresh connection,
// so that threads may call it at the same time; or on a session that keeps its connection open
// for the next request to the same node.
namespace tamzo {

using platform::HttpAnswer;
using platform::kMaxResponseBody;
using platform::kRequestTimeLimit;

// `url` must read as a URL of the http or https scheme (InvalidUrl, SchemeNotAllowed); its
// fragment is not sent. With a body the request is a POST of that text as "application/json",
// otherwise a GET. Fails when no status line arrived: no connection, TLS refusal, or the time
// limit passed (platform::http_exchange says how).
[[nodiscard]] Result<HttpAnswer> http_request(const std::string& url,
                                              const std::optional<std::string>& json_body);

// GETs on one connection kept from one request to the next. Same rules and limits as
// http_request. For one thread at a time.
class HttpSession {
  public:
    [[nodiscard]] Result<HttpAnswer> get(const std::string& url);

  private:
    platform::HttpConnection connection_;
};

}  // namespace tamzo
