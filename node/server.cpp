/*
 * Answers the client's HTTP requests from one ledger. Each server given to attach gets handlers
 * bound to the same NodeService, so several addresses share one book. A request first meets the
 * pre-routing handler, which may delay or fail it, and then its route, which checks the input,
 * asks the service and writes the answer. Readers take the lock shared; submit and set_urls take
 * it exclusively. The handlers hold a pointer to the service, so it must outlive the servers.
 */
#include "node/server.hpp"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "core/coin.hpp"
#include "core/transfer.hpp"
#include "node/state_file.hpp"
#include "node/wire.hpp"

namespace tamzo::node {

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain";

// Query values must be whole hex texts: a node that quietly read only a prefix would answer for
// a coin or wallet the client did not ask about.
std::optional<U256> hex_param(const httplib::Request& req, const char* name) {
    // A missing parameter and a malformed one both give nullopt, so the handlers answer 400 to
    // either.
    if (!req.has_param(name))
        return std::nullopt;
    auto value = from_hex_exact(req.get_param_value(name));
    if (!value)
        return std::nullopt;
    return *value;
}

bool draw_failure(double rate) {
    if (rate <= 0)
        return false;
    // One generator per thread, because drawing changes its state and requests run on several
    // threads. Draws lie in [0, 1), so a rate of 0.25 fails about one request in four.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator) < rate;
}

std::string clock_text() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part within the current second: 61234 ms since the epoch gives 234.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    // gmtime_r fills the caller's struct, where gmtime would share one buffer between threads.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// One line per request: when, where, what and how it ended (with the reason of a refusal).
void log_request(const httplib::Request& req, const httplib::Response& res) {
    std::string line = clock_text() + " " + req.local_addr + ":" + std::to_string(req.local_port) +
                       " " + req.method + " " + req.path;
    // The first parameter follows '?' and later ones '&', as in "?a=1&b=2".
    char separator = '?';
    for (const auto& [name, value] : req.params) {
        line += separator + name + "=" + value;
        separator = '&';
    }
    line += " " + std::to_string(res.status);
    // Only short refusals are quoted, and their newlines are removed so that the entry stays on
    // one line.
    if (res.status != 200 && !res.body.empty() && res.body.size() < 300) {
        std::string reason = res.body;
        std::erase(reason, '\n');
        line += " " + reason;
    }
    line += '\n';
    // The line goes out in a single call, which keeps entries from different threads from mixing.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::expected<Endpoint, std::string> parse_endpoint(std::string_view text) {
    // The last colon splits host from port, since an IPv6 host has colons of its own: "[::1]:8080"
    // gives host "::1" and port 8080.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::unexpected("expected HOST:PORT, got \"" + std::string(text) + "\"");
    }
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string_view port_text = text.substr(colon + 1);
    int port = -1;
    auto [end, error] = std::from_chars(port_text.begin(), port_text.end(), port);
    // from_chars reports empty or overflowing text as an error, and the end check refuses a tail
    // as in "80x". Port 0 passes and stands for any free port.
    if (error != std::errc{} || end != port_text.end() || port < 0 || port > 65535) {
        return std::unexpected("invalid port in \"" + std::string(text) + "\"");
    }
    return Endpoint{.host = std::string(host), .port = port};
}

std::string endpoint_url(const Endpoint& endpoint) {
    // Puts back the brackets that parse_endpoint took off, as a colon in the host would otherwise
    // run into the port.
    const bool ipv6 = endpoint.host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
           std::to_string(endpoint.port);
}

void NodeService::set_urls(std::vector<std::string> urls) {
    ExclusiveLock guard(lock_);
    urls_ = std::move(urls);
}

std::string NodeService::coins_answer(const U256& wallet) const {
    // Held until the text is built, so the answer shows the book between two groups, never halfway
    // through one.
    SharedLock guard(lock_);
    return dump_coin_map(ledger_.coins_of(wallet));
}

std::optional<std::string> NodeService::coin_info_answer(const U256& coin) const {
    SharedLock guard(lock_);
    auto record = ledger_.find(coin);
    if (!record)
        return std::nullopt;
    return dump_coin_info(*record);
}

std::expected<void, std::string> NodeService::submit(std::string_view body, int& status) {
    // Refusals count as the client's fault unless the save fails. The value stays 400 on success
    // too, so callers may read status only after an error.
    status = 400;
    // Parsing needs no ledger, so it is done before the lock is taken and a large body does not
    // hold up other requests.
    auto group = parse_transactions(body);
    if (!group)
        return std::unexpected("unreadable transaction group: " + group.error().detail);
    ExclusiveLock guard(lock_);
    if (!state_file_)
        return ledger_.apply(*group);
    // The book on disk must never lag behind an acceptance the client has been told about, so
    // the new book is saved before it replaces the old one.
    Ledger next = ledger_;
    // Works on the copy: if the group is refused or the save fails, next is dropped and ledger_ is
    // still the old book.
    if (auto applied = next.apply(*group); !applied)
        return applied;
    if (auto saved = save_ledger(*state_file_, next); !saved) {
        status = 500;
        return std::unexpected("cannot save the ledger: " + saved.error());
    }
    ledger_ = std::move(next);
    return {};
}

void NodeService::attach(httplib::Server& server) {
    // Caps a request body at 1 MiB.
    server.set_payload_max_length(1 << 20);
    // A mining run asks about each of its coins on a connection it keeps: many requests on one
    // connection, each answered at once rather than after the peer's delayed acknowledgement.
    // A short keep-alive still lets a stop finish promptly.
    server.set_keep_alive_timeout(1);
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    // Runs before routing. Handled ends the request here, so a rehearsed failure of a send never
    // reaches the ledger. The delay is slept without the lock and slows only this request's
    // thread.
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        if (rehearsal_.delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(rehearsal_.delay_ms));
        }
        if (!draw_failure(rehearsal_.fail_rate))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 500;
        res.set_content(dump_error("rehearsed failure"), kJson);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_logger(log_request);

    server.Get("/client/coins", [this](const httplib::Request& req, httplib::Response& res) {
        auto wallet = hex_param(req, "wallet");
        if (!wallet) {
            res.status = 400;
            res.set_content(dump_error("wallet must be 64 hex digits"), kJson);
            return;
        }
        res.set_content(coins_answer(*wallet), kJson);
    });
    server.Get("/coin/info", [this](const httplib::Request& req, httplib::Response& res) {
        auto coin = hex_param(req, "coin");
        if (!coin) {
            res.status = 400;
            res.set_content(dump_error("coin must be 64 hex digits"), kJson);
            return;
        }
        auto answer = coin_info_answer(*coin);
        // A well-formed number that the book does not hold is 404, apart from the 400 for
        // unreadable input.
        if (!answer) {
            res.status = 404;
            res.set_content(dump_error("unknown coin"), kJson);
            return;
        }
        res.set_content(*answer, kJson);
    });
    server.Get("/node/list", [this](const httplib::Request&, httplib::Response& res) {
        SharedLock guard(lock_);
        res.set_content(nlohmann::json(urls_).dump(), kJson);
    });
    server.Post("/client/send", [this](const httplib::Request& req, httplib::Response& res) {
        int status = 200;
        auto outcome = submit(req.body, status);
        if (!outcome) {
            res.status = status;
            // Refusals of a send are plain text, unlike the JSON errors of the other routes;
            // log_request drops the final newline again.
            res.set_content(outcome.error() + "\n", kText);
            return;
        }
        res.set_content("{\"accepted\":true}", kJson);
    });
}

}  // namespace tamzo::node
