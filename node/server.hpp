#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/ledger.hpp"
#include "src/base/locks.hpp"

namespace httplib {
class Server;
}

// The node's four HTTP endpoints over one shared book, however many addresses it listens on.
namespace tamzo::node {

struct Endpoint {
    std::string host;
    int port = 0;
};

// HOST:PORT, or [HOST]:PORT for an IPv6 address; port 0 asks the system for a free port.
[[nodiscard]] std::expected<Endpoint, std::string> parse_endpoint(std::string_view text);
// http://HOST:PORT as clients write it.
[[nodiscard]] std::string endpoint_url(const Endpoint& endpoint);

// Ways to make the node misbehave on purpose, to rehearse slow and failing validators.
struct Rehearsal {
    uint64_t delay_ms = 0;
    double fail_rate = 0;  // share of requests answered with status 500
};

class NodeService {
  public:
    NodeService(Ledger ledger, std::optional<std::filesystem::path> state_file, Rehearsal rehearsal)
        : ledger_(std::move(ledger)), state_file_(std::move(state_file)), rehearsal_(rehearsal) {}

    // What /node/list answers; set once every address is bound.
    void set_urls(std::vector<std::string> urls);
    // Routes, rehearsal and the per-request log line of one listening server.
    void attach(httplib::Server& server);

  private:
    [[nodiscard]] std::string coins_answer(const U256& wallet) const;
    [[nodiscard]] std::optional<std::string> coin_info_answer(const U256& coin) const;
    // Applies the group and keeps the saved book in step; the error text is the refusal.
    [[nodiscard]] std::expected<void, std::string> submit(std::string_view body, int& status);

    mutable SharedMutex lock_;
    Ledger ledger_ GUARDED_BY(lock_);
    const std::optional<std::filesystem::path> state_file_;
    const Rehearsal rehearsal_;
    std::vector<std::string> urls_ GUARDED_BY(lock_);
};

}  // namespace tamzo::node
