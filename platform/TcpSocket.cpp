/*
 * Resolves host names and makes TCP connections whose connect, read and write waits are bounded by
 * time-outs. resolve() yields addresses, connect() tries one of them, and the connection it
 * returns owns the descriptor. Transfers do not block, so a caller waits for readiness first and
 * then receives or sends. Failures pass through netErrorFromCode, which sorts errno values into
 * the faults callers act on.
 */
#include "platform/TcpSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>

namespace platform {

NetError netErrorFromCode(int code) {
    NetError error;
    error.code = code;
    switch (code) {
        case 0:
            error.fault = NetFault::None;
            break;
        case ETIMEDOUT:
            error.fault = NetFault::TimedOut;
            break;
        case ECONNREFUSED:
            error.fault = NetFault::Refused;
            break;
        case EADDRNOTAVAIL:
        case ENETUNREACH:
        case EHOSTUNREACH:
            error.fault = NetFault::NoRoute;
            break;
        case ECONNABORTED:
        case ECONNRESET:
        case EPIPE:
            error.fault = NetFault::Reset;
            break;
        case EINVAL:
        case ENOTSOCK:
        case EBADF:
            error.fault = NetFault::BadHandle;
            break;
        // On Linux EWOULDBLOCK has the same value, so this case covers both names.
        case EAGAIN:
            error.fault = NetFault::WouldBlock;
            break;
        default:
            error.fault = NetFault::Other;
    }
    return error;
}

namespace {

// poll on one descriptor, resumed after signals until the time-out is spent.
WaitResult waitFor(int fd, short events, uint32_t timeoutMs, NetError& error) {
    // The deadline is fixed once and the remainder computed anew in each round, so signals cannot
    // stretch the wait: 5000 ms interrupted after 1200 ms polls again for 3800.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        // poll takes an int and reads a negative value as no limit, so a passed deadline becomes 0
        // and a time-out above INT32_MAX is cut to it.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
        if (ready > 0) return WaitResult::Ready;  // error and hang-up states show up in the next call
        // A time-out leaves error untouched; it is filled only for Failed.
        if (ready == 0) return WaitResult::TimedOut;
        if (errno != EINTR) {
            error = netErrorFromCode(errno);
            return WaitResult::Failed;
        }
    }
}

class SocketConnection final : public ITcpConnection {
public:
    explicit SocketConnection(int fd) : fd_(fd) {}
    ~SocketConnection() override {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }

    WaitResult waitReadable(uint32_t timeoutMs, NetError& error) override {
        return waitFor(fd_, POLLIN, timeoutMs, error);
    }
    WaitResult waitWritable(uint32_t timeoutMs, NetError& error) override {
        return waitFor(fd_, POLLOUT, timeoutMs, error);
    }
    // An empty receive buffer gives WouldBlock. capacity must be above 0, because a result of 0
    // stands for a closed connection.
    int64_t receive(uint8_t* buffer, uint32_t capacity, NetError& error) override {
        return transfer(error, [&] { return ::recv(fd_, buffer, capacity, MSG_DONTWAIT); });
    }
    // The result may be smaller than size; the caller sends the rest later. MSG_NOSIGNAL turns the
    // SIGPIPE of a broken connection, which would end the process by default, into EPIPE and so
    // into Reset.
    int64_t send(const uint8_t* data, uint32_t size, NetError& error) override {
        // Never blocks, so a peer that stops reading cannot hold the sender beyond its own wait.
        return transfer(error, [&] { return ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL); });
    }

private:
    // Repeats a call that a signal interrupted before it moved any data; other errors are
    // translated and give -1.
    template <typename Call>
    static int64_t transfer(NetError& error, Call call) {
        for (;;) {
            const ssize_t done = call();
            if (done >= 0) return done;
            if (errno != EINTR) {
                error = netErrorFromCode(errno);
                return -1;
            }
        }
    }

    int fd_;
};

// Returns 0 or the error number. The other status flags are read first and kept.
int setNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    if (::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0) return errno;
    return 0;
}

// Non-blocking connect bounded by the time-out; 0 once connected, else the error number.
int connectWithin(int fd, const NetAddress& address, uint32_t timeoutMs) {
    if (const int failed = setNonBlocking(fd, true)) return failed;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.address.data()),
                  static_cast<socklen_t>(address.address.size())) != 0) {
        // In both cases the connection attempt goes on in the background, so it is awaited below
        // rather than started again.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        NetError waitError;
        switch (waitFor(fd, POLLOUT, timeoutMs, waitError)) {
            case WaitResult::TimedOut:
                // Reported as an error number so that netErrorFromCode turns it into TimedOut.
                return ETIMEDOUT;
            case WaitResult::Failed:
                return waitError.code;
            case WaitResult::Ready:
                break;
        }
        // Writable only means that the attempt is over. SO_ERROR tells how: 0 for connected, or
        // for example ECONNREFUSED.
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return errno;
        if (pending != 0) return pending;
    }
    // Only a connected socket is switched back to blocking; after a failure connect() closes the
    // descriptor anyway.
    return setNonBlocking(fd, false);
}

class SystemNetwork final : public INetwork {
public:
    bool resolve(const std::string& host, uint16_t port, std::vector<NetAddress>& addresses) override {
        addresses.clear();
        addrinfo hints{};
        // Admits both IPv4 and IPv6. Fixing type and protocol below keeps an address from being
        // listed once per socket type.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
        for (const addrinfo* it = list; it; it = it->ai_next) {
            NetAddress address;
            address.family = it->ai_family;
            address.socketType = it->ai_socktype;
            address.protocol = it->ai_protocol;
            const auto* bytes = reinterpret_cast<const uint8_t*>(it->ai_addr);
            // Copies the bytes, since the list is freed before returning.
            address.address.assign(bytes, bytes + it->ai_addrlen);
            addresses.push_back(std::move(address));
        }
        ::freeaddrinfo(list);
        return !addresses.empty();
    }

    std::unique_ptr<ITcpConnection> connect(const NetAddress& address, uint32_t timeoutMs, NetError& error) override {
        error = NetError{};
        // Close-on-exec keeps programs started by this process from inheriting the socket.
        const int fd = ::socket(address.family, address.socketType | SOCK_CLOEXEC, address.protocol);
        if (fd < 0) {
            error = netErrorFromCode(errno);
            return nullptr;
        }
        if (const int failed = connectWithin(fd, address, timeoutMs)) {
            error = netErrorFromCode(failed);
            ::close(fd);
            return nullptr;
        }
        // From here on the connection object closes the descriptor.
        return std::make_unique<SocketConnection>(fd);
    }
};

}  // namespace

INetwork& systemNetwork() {
    static SystemNetwork network;
    return network;
}

}  // namespace platform
