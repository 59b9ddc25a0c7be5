// The Windows HTTP client (src/platform/windows/http.cpp) against the local servers that
// run_http_probe.py starts: one line "PASS name (N ms)" or "FAIL name (N ms): why" per case, and
// a non-zero exit when a case failed. The servers are named by arguments NAME=URL; a case whose
// server is not named is skipped with a "SKIP" line. A case that Wine cannot pass (it is named
// with the reason) reports "WINE" in place of "FAIL" there, and is not counted as failed.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/failure.hpp"
#include "src/platform/http.hpp"
#include "src/platform/windows/http_within.hpp"

namespace {

using tamzo::Failure;
using tamzo::FailureKind;
using tamzo::Result;
using tamzo::platform::HttpAnswer;
using tamzo::platform::HttpConnection;
using tamzo::platform::kRequestTimeLimit;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The short deadline of the cases that wait for it, in place of the program's 30 s.
constexpr std::chrono::milliseconds kShortLimit{2000};

std::map<std::string, std::string> servers;
// What the last check saw, shown on the case's line.
std::string seen;

const char* kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::Unresponsive:
            return "Unresponsive";
        case FailureKind::RequestFailed:
            return "RequestFailed";
        case FailureKind::BodyTooLarge:
            return "BodyTooLarge";
        case FailureKind::NoHttpClient:
            return "NoHttpClient";
        default:
            return "another kind";
    }
}

// A body or a detail as a C string would write it, so that each case stays on its line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string shown(const Failure& failure) {
    return std::string(kind_name(failure.kind)) + " " + quoted(failure.detail);
}

std::string shown(const Result<HttpAnswer>& got) {
    if (!got)
        return "failure " + shown(got.error());
    std::string text = "status " + std::to_string(got->status) + ", " +
                       std::to_string(got->body.size()) + " bytes";
    if (got->body.size() <= 80)
        text += " " + quoted(got->body);
    if (got->body_failure)
        text += ", body failure " + shown(*got->body_failure);
    return text;
}

// Empty when `got` is the answer `status` with `body` and no body failure, else what differs.
std::string expect_answer(const Result<HttpAnswer>& got, long status, const std::string& body) {
    seen = shown(got);
    if (!got || got->status != status || got->body != body || got->body_failure)
        return "got " + shown(got) + "; wanted status " + std::to_string(status) + " " +
               quoted(body);
    return {};
}

std::string expect_failure(const Result<HttpAnswer>& got, FailureKind kind) {
    seen = shown(got);
    if (got || got.error().kind != kind || got.error().detail.empty())
        return "got " + shown(got) + "; wanted a failure " + kind_name(kind);
    return {};
}

// A status, then a body that failed as `kind`.
std::string expect_body_failure(const Result<HttpAnswer>& got, long status, FailureKind kind) {
    seen = shown(got);
    if (!got || got->status != status || !got->body_failure || got->body_failure->kind != kind)
        return "got " + shown(got) + "; wanted status " + std::to_string(status) +
               " and a body failure " + kind_name(kind);
    return {};
}

std::string expect_took(Clock::duration took, std::chrono::milliseconds least,
                        std::chrono::milliseconds most) {
    if (took < least || took > most)
        return "took " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
               " ms; wanted " + std::to_string(least.count()) + " to " +
               std::to_string(most.count()) + " ms";
    return {};
}

Result<HttpAnswer> get(const std::string& url) {
    return tamzo::platform::http_exchange(url, std::nullopt);
}

// A request under the short limit that must end, as `check` wants, when the limit is reached and
// not long after.
std::string cut_at_short_limit(const std::string& base,
                               const std::function<std::string(const Result<HttpAnswer>&)>& check) {
    const auto start = Clock::now();
    const Result<HttpAnswer> got =
        tamzo::platform::http_exchange_within(base + "/", std::nullopt, kShortLimit);
    std::string why = check(got);
    return why.empty() ? expect_took(Clock::now() - start, kShortLimit, kShortLimit * 2) : why;
}

struct Case {
    const char* name;
    const char* server;  // the argument naming its server
    // Empty when the case passed, else why not.
    std::function<std::string(const std::string& base)> run;
    const char* wine_falls_short = nullptr;  // why Wine cannot pass it, if it cannot
};

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const std::vector<Case> kCases = {
    {"get-200", "plain",
     [](const std::string& base) { return expect_answer(get(base + "/hello"), 200, "hello\n"); }},
    {"post-json", "plain",
     [](const std::string& base) {
         // The server checks the method, the content type, the body and that no Expect came.
         const std::string body = "{\"coins\":[1,2,3],\"name\":\"\xC3\xA9\xE2\x82\xAC\"}";
         return expect_answer(tamzo::platform::http_exchange(base + "/post", body), 200, "post ok");
     }},
    {"post-empty-json", "plain",
     [](const std::string& base) {
         return expect_answer(tamzo::platform::http_exchange(base + "/post-empty", ""), 200,
                              "post ok");
     }},
    {"status-404", "plain",
     [](const std::string& base) {
         return expect_answer(get(base + "/missing"), 404, "no such thing");
     }},
    {"status-500", "plain",
     [](const std::string& base) { return expect_answer(get(base + "/broken"), 500, "it broke"); }},
    {"redirect-not-followed", "plain",
     [](const std::string& base) {
         return expect_answer(get(base + "/moved"), 302, "moved away");
     }},
    {"path-byte-for-byte", "plain",
     [](const std::string& base) {
         // As the WHATWG rules serialise them: escapes of either case kept, dot segments
         // already resolved (an escaped one stays), a doubled slash, characters that those
         // rules leave as they are; and a fragment, which is not sent.
         const std::string target =
             "/echo//p%20q/%C3%A9/a;b=c,d!$&()*+@:~'/%2e%2E/x|^[]"
             "?k=%41%2f&e=%C3%A9&o=?/:@!$()*,;=~|^{}`[]\\&%zz";
         return expect_answer(get(base + target + "#fragment"), 200, "GET " + target);
     }},
    {"userinfo-as-basic", "plain",
     [](const std::string& base) {
         // us@er:p:ss, as the WHATWG rules escape it
         const std::string url = "http://us%40er:p%3Ass@" + base.substr(7) + "/auth";
         return expect_answer(get(url), 200, "Basic dXNAZXI6cDpzcw==");
     }},
    {"host-header", "plain",
     [](const std::string& base) {
         return expect_answer(get(base + "/host"), 200, base.substr(7));
     }},
    {"ipv6-literal", "ipv6",
     [](const std::string& base) {
         // The server answers with the Host header it got: the address in its brackets.
         return expect_answer(get(base + "/host"), 200, base.substr(7));
     }},
    {"refused", "refused",
     [](const std::string& base) {
         const Result<HttpAnswer> got = get(base + "/");
         std::string why = expect_failure(got, FailureKind::Unresponsive);
         // Wine's winhttp.dll has no texts for its errors.
         const std::string& detail = got ? std::string() : got.error().detail;
         if (why.empty() && !detail.ends_with(" (os error 12029)") &&
             detail != "WinHTTP error 12029")
             why = "detail \"" + detail + "\" names no error 12029";
         return why;
     }},
    {"unknown-host", "plain",
     [](const std::string&) {
         return expect_failure(get("http://no-such-host.invalid/"), FailureKind::Unresponsive);
     }},
    {"never-answers", "silent",
     [](const std::string& base) {
         return cut_at_short_limit(base, [](const Result<HttpAnswer>& got) {
             return expect_failure(got, FailureKind::Unresponsive);
         });
     }},
    {"never-answers-shipped-limit", "silent-full",
     [](const std::string& base) {
         // The functions the program calls, with their 30 s: a kept connection too.
         const auto start = Clock::now();
         std::string why = expect_failure(get(base + "/"), FailureKind::Unresponsive);
         if (why.empty())
             why = expect_took(Clock::now() - start, kRequestTimeLimit, kRequestTimeLimit + 2s);
         if (!why.empty())
             return why;
         const auto kept_start = Clock::now();
         HttpConnection connection;
         why = expect_failure(connection.get(base + "/"), FailureKind::Unresponsive);
         if (why.empty())
             why =
                 expect_took(Clock::now() - kept_start, kRequestTimeLimit, kRequestTimeLimit + 2s);
         return why.empty() ? why : "the kept connection: " + why;
     }},
    {"status-line-trickles", "slow-head",
     [](const std::string& base) {
         return cut_at_short_limit(base, [](const Result<HttpAnswer>& got) {
             return expect_failure(got, FailureKind::Unresponsive);
         });
     }},
    {"body-trickles", "trickle",
     [](const std::string& base) {
         return cut_at_short_limit(base, [](const Result<HttpAnswer>& got) {
             return expect_body_failure(got, 200, FailureKind::Unresponsive);
         });
     }},
    {"body-at-cap", "at-cap",
     [](const std::string& base) {
         const Result<HttpAnswer> got = get(base + "/");
         seen = shown(got);
         if (!got || got->status != 200 || got->body_failure ||
             got->body.size() != tamzo::platform::kMaxResponseBody ||
             got->body.find_first_not_of('x') != std::string::npos)
             return "got " + shown(got) + "; wanted 200 and 64 MiB of x";
         return std::string();
     }},
    {"body-over-cap", "over-cap",
     [](const std::string& base) {
         const Result<HttpAnswer> got = get(base + "/");
         std::string why = expect_body_failure(got, 200, FailureKind::BodyTooLarge);
         if (why.empty() && got->body_failure->detail != "64")
             why = "detail " + got->body_failure->detail + ", wanted 64";
         return why;
     }},
    {"chunked-over-cap", "chunked-over-cap",
     [](const std::string& base) {
         return expect_body_failure(get(base + "/"), 200, FailureKind::BodyTooLarge);
     }},
    {"dropped-after-headers", "dropped",
     [](const std::string& base) {
         return expect_body_failure(get(base + "/"), 200, FailureKind::RequestFailed);
     }},
    {"chunked-dropped", "chunked-dropped",
     [](const std::string& base) {
         return expect_body_failure(get(base + "/"), 200, FailureKind::RequestFailed);
     },
     "Wine's WinHTTP ends a chunked body quietly at a closed connection"},
    {"dropped-before-status", "hang-up",
     [](const std::string& base) {
         return expect_failure(get(base + "/"), FailureKind::RequestFailed);
     }},
    {"kept-connection", "keep-alive",
     [](const std::string& base) {
         // The server answers each request with the count of client ports it has seen.
         HttpConnection connection;
         for (int i = 0; i < 10; ++i) {
             std::string why = expect_answer(connection.get(base + "/ports"), 200, "1");
             if (!why.empty())
                 return "request " + std::to_string(i + 1) + ": " + why;
         }
         // A move takes the connection along and leaves the source empty, ready for another.
         HttpConnection moved(std::move(connection));
         for (int i = 10; i < 20; ++i) {
             std::string why = expect_answer(moved.get(base + "/ports"), 200, "1");
             if (!why.empty())
                 return "request " + std::to_string(i + 1) + " after the move: " + why;
         }
         // Which connection it gets is WinHTTP's choice: Wine keeps one pool for all sessions.
         std::string why = expect_answer(connection.get(base + "/hello"), 200, "hello\n");
         if (!why.empty())
             return "the moved-from connection: " + why;
         connection = std::move(moved);
         why = expect_answer(connection.get(base + "/hello"), 200, "hello\n");
         return why.empty() ? why : "after a move assignment: " + why;
     }},
    {"exchange-fresh-connection", "fresh",
     [](const std::string& base) {
         // The server keeps connections alive, but each exchange makes its own.
         for (int i = 1; i <= 3; ++i) {
             std::string why = expect_answer(get(base + "/ports"), 200, std::to_string(i));
             if (!why.empty())
                 return "exchange " + std::to_string(i) + ": " + why;
         }
         return std::string();
     }},
    {"kept-connection-other-server", "keep-alive",
     [](const std::string& base) {
         // One connection object for two servers in turn: each request reaches its own.
         const auto plain = servers.find("plain");
         if (plain == servers.end())
             return std::string("needs the plain server too");
         HttpConnection connection;
         std::string why = expect_answer(connection.get(plain->second + "/hello"), 200, "hello\n");
         if (why.empty())
             why = expect_answer(connection.get(base + "/hello"), 200, "hello\n");
         if (why.empty())
             why = expect_answer(connection.get(plain->second + "/missing"), 404, "no such thing");
         return why;
     }},
    {"threads-and-deadlines", "fast-trickle",
     [](const std::string& base) {
         // Exchanges from many threads at once, half of them closed by their deadline while
         // bytes arrive: each thread gets its own answers, whatever the others' requests do.
         const auto plain = servers.find("plain");
         if (plain == servers.end())
             return std::string("needs the plain server too");
         std::vector<std::string> faults(8);
         std::vector<std::thread> threads;
         for (size_t t = 0; t < faults.size(); ++t) {
             threads.emplace_back([&, t] {
                 for (int i = 0; i < 25 && faults[t].empty(); ++i) {
                     const Result<HttpAnswer> cut = tamzo::platform::http_exchange_within(
                         base + "/", std::nullopt, std::chrono::milliseconds(20 + 7 * i));
                     const bool cut_ok = (!cut && cut.error().kind == FailureKind::Unresponsive) ||
                                         (cut && cut->status == 200 && cut->body_failure &&
                                          cut->body_failure->kind == FailureKind::Unresponsive);
                     if (!cut_ok)
                         faults[t] = "a cut exchange: " + shown(cut);
                     const std::string path =
                         "/echo/" + std::to_string(t) + "/" + std::to_string(i);
                     const Result<HttpAnswer> got = get(plain->second + path);
                     if (!got || got->status != 200 || got->body != "GET " + path)
                         faults[t] = "a whole exchange: " + shown(got);
                 }
             });
         }
         for (auto& thread : threads)
             thread.join();
         for (const std::string& fault : faults) {
             if (!fault.empty())
                 return fault;
         }
         seen = "8 threads, 25 cut and 25 whole exchanges each";
         return std::string();
     }},
    {"self-signed-tls", "tls",
     [](const std::string& base) {
         return expect_failure(get(base + "/hello"), FailureKind::RequestFailed);
     }},
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            std::printf("usage: http_probe NAME=URL...\n");
            return 2;
        }
        servers[argument.substr(0, equals)] = argument.substr(equals + 1);
    }
    const bool wine = under_wine();
    int failed = 0;
    for (const Case& c : kCases) {
        const auto server = servers.find(c.server);
        if (server == servers.end()) {
            std::printf("SKIP %s: no %s server\n", c.name, c.server);
            continue;
        }
        seen.clear();
        const auto start = Clock::now();
        const std::string why = c.run(server->second);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (why.empty()) {
            std::printf("PASS %s (%lld ms): %s\n", c.name, static_cast<long long>(took),
                        seen.c_str());
        } else if (wine && c.wine_falls_short != nullptr) {
            std::printf("WINE %s (%lld ms): %s; %s\n", c.name, static_cast<long long>(took),
                        c.wine_falls_short, why.c_str());
        } else {
            std::printf("FAIL %s (%lld ms): %s\n", c.name, static_cast<long long>(took),
                        why.c_str());
            ++failed;
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
