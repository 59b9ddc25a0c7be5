#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "src/base/failure.hpp"

// One blocking HTTP exchange: on a fresh libcurl handle, so that no connection, cookie or
// setting is shared between requests and threads may call it at the same time; or on a session
// that keeps its connection open for the next request to the same node.
namespace tamzo {

// Longest response body taken in; a larger one counts as that node's failure.
inline constexpr size_t kMaxResponseBody = size_t{64} << 20;
// The whole request, connection, answer and body, must be done within this.
inline constexpr std::chrono::seconds kRequestTimeLimit{30};

// Why a request, or the body of its answer, did not come whole.
struct HttpFailure {
    Failure failure;
    // The connection was refused, the host is unknown or the time limit passed: a node in that
    // state mostly stays in it for a while, and asking it again soon would cost the same wait.
    bool unresponsive = false;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // Set when the status arrived but the body broke off, timed out or passed kMaxResponseBody.
    std::optional<HttpFailure> body_failure;
};

// `url` is parsed by the WHATWG rules first; the fragment is not sent. With a body the request
// is a POST of that text as "application/json", otherwise a GET. Fails when no status line
// arrived: bad URL, no connection, TLS refusal, or the time limit passed.
[[nodiscard]] Result<HttpResponse> http_request(const std::string& url,
                                                const std::optional<std::string>& json_body);

// GETs on one libcurl handle kept from one request to the next, so that the connection to a
// node that keeps it alive is used again instead of a new one per request. Same limits as
// http_request. For one thread at a time.
class HttpSession {
  public:
    HttpSession() = default;
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    HttpSession(HttpSession&& other) noexcept;
    HttpSession& operator=(HttpSession&& other) noexcept;
    ~HttpSession();

    [[nodiscard]] std::expected<HttpResponse, HttpFailure> get(const std::string& url);

  private:
    // A CURL handle, made at the first request; libcurl's handle type is void.
    void* handle_ = nullptr;
};

}  // namespace tamzo
