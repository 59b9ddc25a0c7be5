#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/failure.hpp"

// One HTTP or HTTPS exchange with a node, through the system's client (libcurl on POSIX systems),
// with the system's certificates: on a fresh connection, so that no connection, cookie or
// setting is shared between requests and threads may call it at the same time; or on a kept one
// that serves the next request to the same node.
namespace tamzo::platform {

// Longest response body taken in; a larger one counts as that node's failure.
inline constexpr size_t kMaxResponseBody = size_t{64} << 20;
// The whole request, connection, answer and body, must be done within this.
inline constexpr std::chrono::seconds kRequestTimeLimit{30};

struct HttpAnswer {
    long status = 0;
    std::string body;
    // Set when the status arrived but the body broke off, timed out or passed kMaxResponseBody.
    std::optional<Failure> body_failure;
};

// A failure is RequestFailed, or Unresponsive for a node that refused the connection, is not
// known or let the time limit pass; BodyTooLarge where the body passed the cap before any
// status; NoHttpClient where the client could not be made.

// `url` is an http or https URL in the serialised form of the WHATWG rules, without a fragment.
// With a body the request is a POST of that text as "application/json", otherwise a GET.
[[nodiscard]] Result<HttpAnswer> http_exchange(const std::string& url,
                                               const std::optional<std::string>& json_body);

// GETs on one connection kept from one request to the next, so that a node that keeps it alive
// is not connected to again for every request. For one thread at a time.
class HttpConnection {
  public:
    HttpConnection() = default;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    HttpConnection(HttpConnection&& other) noexcept;
    HttpConnection& operator=(HttpConnection&& other) noexcept;
    ~HttpConnection();

    [[nodiscard]] Result<HttpAnswer> get(const std::string& url);

  private:
    void* handle_ = nullptr;  // the client's own, made at the first request
};

}  // namespace tamzo::platform
