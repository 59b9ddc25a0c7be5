// net/: the network client: node URLs, one HTTP exchange, the nodes' requests and the rules for
// walking the node list.
#include "src/net/http.hpp"

#include "src/net/url.hpp"

namespace tamzo {
namespace {

// The URL as it goes on the wire, or why it may not.
Result<std::string> request_url(const std::string& url) {
    return parse_url(url).and_then([](const Url& parsed) -> Result<std::string> {
        if (parsed.scheme != "http" && parsed.scheme != "https")
            return fail(FailureKind::SchemeNotAllowed, parsed.scheme);
        return parsed.href();
    });
}

}  // namespace

Result<HttpAnswer> http_request(const std::string& url,
                                const std::optional<std::string>& json_body) {
    return request_url(url).and_then(
        [&](const std::string& href) { return platform::http_exchange(href, json_body); });
}

Result<HttpAnswer> HttpSession::get(const std::string& url) {
    return request_url(url).and_then(
        [&](const std::string& href) { return connection_.get(href); });
}

}  // namespace tamzo
