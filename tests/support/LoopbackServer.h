#pragma once

// A TCP server on 127.0.0.1 playing the streaming device.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "tests/support/FdTransfer.h"

namespace kvtest {

class LoopbackServer {
public:
    explicit LoopbackServer(int backlog = 4) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, backlog) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        closePeer();
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }

    // Takes the connection the client made; false when none came in time.
    bool accept(int timeoutMs = 2000) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) return false;
        closePeer();
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }

    bool send(const uint8_t* data, size_t size) { return writeAll(peer_, data, size); }
    std::vector<uint8_t> receive(size_t count, int timeoutMs = 2000) { return readFor(peer_, count, timeoutMs); }

    // The device ends the connection in order.
    void closePeer() {
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }

    // The device stops listening; connections are refused from now on.
    void stopListening() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

}  // namespace kvtest
