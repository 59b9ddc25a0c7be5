// tamzo-node: a local network for the client, one book of coins served on several addresses.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/network.hpp"
#include "node/options.hpp"
#include "node/server.hpp"
#include "node/state_file.hpp"
#include "src/platform/process.hpp"

namespace {

using namespace tamzo::node;

// The addresses that the client's built-in node list points at.
std::vector<std::string> default_listen() {
    std::vector<std::string> listen;
    for (std::string_view url : tamzo::kDefaultNodeUrls) {
        // Each default URL must contain "://", and what follows it must be in the HOST:PORT form
        // that parse_endpoint reads.
        url.remove_prefix(url.find("://") + 3);
        listen.emplace_back(url);
    }
    return listen;
}

int fail(const std::string& message) {
    std::cerr << "tamzo-node: " << message << std::endl;
    return 1;
}

// Parses the endpoints, loads the book and binds each address before any thread starts, so the
// early returns have no thread to join. After that point control runs down to the stop and join at
// the end.
int serve(const Options& options) {
    std::vector<Endpoint> endpoints;
    for (const std::string& text : options.listen.empty() ? default_listen() : options.listen) {
        auto endpoint = parse_endpoint(text);
        if (!endpoint)
            return fail(endpoint.error());
        endpoints.push_back(*endpoint);
    }

    // Without a state path the service gets an empty optional and keeps the book in memory only.
    std::optional<std::filesystem::path> state;
    if (!options.state.empty())
        state = options.state;
    auto ledger = state ? load_ledger(*state, options.min_order) : Ledger(options.min_order);
    if (!ledger)
        return fail(ledger.error());

    // Before any thread starts, so that none of them is interrupted in the middle of a save.
    tamzo::platform::hold_stop_signals();

    // Declared before servers and so destroyed after them: their handlers call into this object.
    NodeService service(std::move(*ledger), state, options.rehearsal);
    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::string> urls;
    for (Endpoint endpoint : endpoints) {
        auto server = std::make_unique<httplib::Server>();
        service.attach(*server);
        // Port 0 asks the system for a free port. The port it picks is stored in this loop's copy
        // of the endpoint, so the URL recorded below names the real one.
        if (endpoint.port == 0) {
            endpoint.port = server->bind_to_any_port(endpoint.host);
            if (endpoint.port < 0)
                return fail("cannot listen on " + endpoint.host);
        } else if (!server->bind_to_port(endpoint.host, endpoint.port)) {
            return fail("cannot listen on " + endpoint_url(endpoint));
        }
        urls.push_back(endpoint_url(endpoint));
        servers.push_back(std::move(server));
    }
    // The addresses are all bound by now, so /node/list is complete before the first request is
    // handled.
    service.set_urls(urls);

    std::vector<std::thread> threads;
    for (auto& server : servers) {
        // The lambda keeps a reference to an element of servers, so that vector must not grow or
        // shrink while the threads run.
        threads.emplace_back([&server] { server->listen_after_bind(); });
    }
    // stop() only reaches a server whose loop is running, so wait for every loop first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < deadline) {
        running = std::ranges::all_of(servers, [](const auto& s) { return s->is_running(); });
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = 0;
    if (running) {
        // Printed only once the loops all run, so whoever reads these lines can connect at once.
        // The flush matters when the output is a pipe, where the text would otherwise sit in the
        // buffer during the wait below.
        for (const std::string& url : urls)
            std::cout << "Listening on " << url << '\n';
        std::cout << std::flush;
        const int signal_number = tamzo::platform::wait_for_stop_signal();
        std::cerr << "tamzo-node: stopping on signal " << signal_number << std::endl;
    } else {
        status = fail("servers did not start");
    }
    // A thread's listen call returns only after its server is stopped, so the stops come before
    // the joins. Destroying a thread that was not joined would end the program.
    for (auto& server : servers)
        server->stop();
    for (auto& thread : threads)
        thread.join();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ParseOutcome outcome = parse_command_line(argc, argv);
    // Empty options mean the run ended in the parser, for example after printing help, and its
    // status is passed on.
    return outcome.options ? serve(*outcome.options) : outcome.exit_status;
}
