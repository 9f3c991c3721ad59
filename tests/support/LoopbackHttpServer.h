/*
 * Binds a loopback listener, then answers connections one at a time on a background thread until
 * the destructor stops it. Each accepted connection is counted, read up to the end of its headers,
 * answered or held open, and closed before the next is taken. The test thread shares only atomics
 * and the last request text with that thread, and the two counters tell it when the text may be
 * read.
 */
#pragma once

// A tiny HTTP/1.0 server on 127.0.0.1 for tests: every request gets the same canned answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kvtest {

struct HttpAnswer {
    int status = 200;
    std::string body;
    bool silent = false;  // accept and read the request, then never answer
    int delayMs = 0;      // wait this long before answering
};

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(HttpAnswer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so getsockname has to follow bind to learn the
        // number for baseUrl().
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        // The flag must be set before the join, or serve() would never leave its loop. The
        // listener is closed only after the join, because the thread still polls it until then.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int requests() const { return requests_.load(); }
    std::string lastRequest() const {
        while (requests_.load() != handled_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return last_;
    }

    // A port on 127.0.0.1 where nothing listens.
    static int closedPort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(s);
        return ntohs(addr.sin_port);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms limit lets an idle thread notice stop_ soon.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            // Counted before reading, so requests() also includes a client that is still waiting
            // for its answer.
            requests_++;
            std::string request = readRequest(c);
            if (answer_.silent) {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(answer_.delayMs));
                // Any status but 200 gets this reason, so 500 is sent as "500 Not Found".
                const std::string reason = answer_.status == 200 ? "OK" : "Not Found";
                std::string reply =
                    "HTTP/1.0 " + std::to_string(answer_.status) + " " + reason +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer_.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + answer_.body;
                size_t sent = 0;
                // send may take only part of the reply, so the loop continues from the first
                // unsent byte.
                while (sent < reply.size()) {
                    const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
            ::close(c);
            last_ = std::move(request);
            handled_++;
        }
    }

    static std::string readRequest(int c) {
        std::string request;
        char buffer[1024];
        // The whole text is searched each time, so a blank line split across two reads is still
        // found. A timeout or early close returns what has arrived.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        return request;
    }

    HttpAnswer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> handled_{0};
    std::string last_;
    std::thread thread_;
};

}  // namespace kvtest
