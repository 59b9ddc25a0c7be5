/*
 * Gives tests a small scripted HTTP peer on loopback, with helpers to build its answers and to
 * pick requests apart. Constructing the node binds a port, starts listening and then starts one
 * thread, which accepts a connection, reads its request, records it, sends what the answer
 * function returns and closes. Connections are served strictly one after another. The request list
 * is shared with the test's thread under a mutex, and an atomic flag ends the loop.
 */
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamzo::test {

// A node on 127.0.0.1 that answers each connection with raw bytes made by `answer` from the
// request text; an empty answer closes the connection without a word.
class RawNode {
  public:
    using Answer = std::function<std::string(const std::string& request)>;

    explicit RawNode(Answer answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(listener_, 16), 0);
        // Port 0 was bound, so the kernel chose a free one; only asking the socket tells which,
        // and the URL needs it.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        // Started last, when the listener is ready and the members declared after the thread are
        // built too.
        thread_ = std::thread([this] { serve(); });
    }
    // The join comes before the close, so the loop never polls a descriptor that is already
    // closed. An idle loop sees the flag within one 50 ms poll.
    ~RawNode() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    const std::string& url() const { return url_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request = read_request(client);
            {
                // Recorded before the answer goes out, so a client holding its reply already finds
                // its request in the list. The lock ends here, which lets the answer function call
                // requests() itself.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const std::string reply = answer_(request);
            for (size_t sent = 0; sent < reply.size();) {
                ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    // Reads until the blank line plus the announced body are in: with "Content-Length: 5" the text
    // must reach end + 4 + 5 bytes. Without that header the body counts as 0. If the client closes
    // early, the part received is returned.
    static std::string read_request(int client) {
        std::string text;
        char buffer[4096];
        for (int rounds = 0; rounds < 1000; ++rounds) {
            const size_t end = text.find("\r\n\r\n");
            if (end != text.npos) {
                const size_t header = text.find("Content-Length: ");
                const size_t body = header == text.npos ? 0 : std::stoul(text.substr(header + 16));
                if (text.size() >= end + 4 + body)
                    break;
            }
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    Answer answer_;
    int listener_ = -1;
    std::string url_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Each header line in `extra` must bring its own "\r\n", since the blank line follows it directly.
inline std::string reply(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           extra + "\r\n" + body;
}

inline RawNode::Answer always(std::string raw) {
    return [raw = std::move(raw)](const std::string&) { return raw; };
}

inline std::string request_line(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

// A URL on which nothing listens. Its port stays bound, without a listener, while the test
// program runs: a port given back at once could go to a node of another test running beside
// this one, which a request meant to be refused would then reach.
inline std::string dead_url() {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace tamzo::test
