#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.hpp"

// The part of the WHATWG URL Standard that request URLs to validator nodes need: absolute URLs
// of the special schemes http, https, ws, wss and ftp, with userinfo, domain, IPv4 and IPv6 hosts,
// port, path and query. The fragment is read and dropped: it is never sent.
//
// Not covered, so refused: other schemes (file:, relative references, opaque paths) and hosts
// with non-ASCII characters, which would need the IDNA mapping.
namespace tamzo {

struct Url {
    std::string scheme;                // lower case, without the ':'
    std::string username;              // percent-encoded
    std::string password;              // percent-encoded
    std::string host;                  // lower-case domain, dotted IPv4, or IPv6 in brackets
    std::optional<uint16_t> port;      // none when absent or the scheme's default
    std::string path;                  // percent-encoded, starts with '/'
    std::optional<std::string> query;  // percent-encoded, without the '?'

    // The serialised URL without its fragment: what goes on the wire.
    [[nodiscard]] std::string href() const;
};

// A failure is InvalidUrl, its detail saying why.
[[nodiscard]] Result<Url> parse_url(std::string_view text);

// `text` as one value of a query: every byte but ASCII letters, digits and "-._~" percent-encoded,
// so that no text can end the value or add a parameter ('&', '=', '#', '%').
[[nodiscard]] std::string query_value(std::string_view text);

}  // namespace tamzo
