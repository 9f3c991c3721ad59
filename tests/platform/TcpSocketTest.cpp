/*
 * Drives the platform's TCP client against a real listener on the loopback interface, from sorting
 * error numbers and resolving names to connecting, exchanging bytes and waiting. The connection
 * tests share one helper that resolves and connects, and the server side must accept before bytes
 * are exchanged. Failures come back through a NetError passed by reference, so the failure tests
 * read it right after the call that failed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "platform/TcpSocket.h"
#include "tests/support/LoopbackServer.h"

namespace {

using platform::NetFault;
using platform::WaitResult;

// Null means that either step failed, but only connect is given the error: after a failed resolve
// it still holds what the caller put there.
std::unique_ptr<platform::ITcpConnection> connectLoopback(uint16_t port, uint32_t timeoutMs,
                                                          platform::NetError& error) {
    std::vector<platform::NetAddress> addresses;
    if (!platform::systemNetwork().resolve("127.0.0.1", port, addresses)) return nullptr;
    return platform::systemNetwork().connect(addresses.front(), timeoutMs, error);
}

TEST(TcpSocket, ErrorNumbersSortIntoFaults) {
    const struct {
        int code;
        NetFault fault;
    } cases[] = {
        {0, NetFault::None},
        {ETIMEDOUT, NetFault::TimedOut},
        {ECONNREFUSED, NetFault::Refused},
        {EADDRNOTAVAIL, NetFault::NoRoute},
        {ENETUNREACH, NetFault::NoRoute},
        {EHOSTUNREACH, NetFault::NoRoute},
        {ECONNABORTED, NetFault::Reset},
        {ECONNRESET, NetFault::Reset},
        {EPIPE, NetFault::Reset},
        {EINVAL, NetFault::BadHandle},
        {ENOTSOCK, NetFault::BadHandle},
        {EBADF, NetFault::BadHandle},
        {EAGAIN, NetFault::WouldBlock},
        {EACCES, NetFault::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::netErrorFromCode(c.code).fault, c.fault) << c.code;
        // The raw number has to survive beside its fault, even for EACCES, which has no fault of
        // its own and falls to Other.
        EXPECT_EQ(platform::netErrorFromCode(c.code).code, c.code);
    }
}

TEST(TcpSocket, ResolvesNumericAddressesAndRefusesUnknownNames) {
    std::vector<platform::NetAddress> addresses;
    ASSERT_TRUE(platform::systemNetwork().resolve("127.0.0.1", 51888, addresses));
    ASSERT_EQ(addresses.size(), 1u);
    // Names under .invalid are reserved and never resolve. The vector still holds the address from
    // the call above, so the emptiness check shows that a failed lookup clears it.
    EXPECT_FALSE(platform::systemNetwork().resolve("kv-no-such-host.invalid", 51888, addresses));
    EXPECT_TRUE(addresses.empty());
}

TEST(TcpSocket, ConnectsExchangesAndSeesTheOrderlyClose) {
    kvtest::LoopbackServer server;
    platform::NetError error;
    auto connection = connectLoopback(server.port(), 1000, error);
    ASSERT_TRUE(connection) << static_cast<int>(error.fault);
    ASSERT_TRUE(server.accept());

    // Nothing has been sent yet, so a zero timeout polls once and reports TimedOut.
    EXPECT_EQ(connection->waitReadable(0, error), WaitResult::TimedOut);
    const uint8_t hello[] = {1, 2, 3};
    ASSERT_TRUE(server.send(hello, sizeof hello));
    ASSERT_EQ(connection->waitReadable(1000, error), WaitResult::Ready);
    uint8_t buffer[8];
    EXPECT_EQ(connection->receive(buffer, sizeof buffer, error), 3);

    EXPECT_EQ(connection->send(hello, sizeof hello, error), 3);
    EXPECT_EQ(server.receive(3).size(), 3u);

    server.closePeer();
    // The peer's close makes the socket readable, and receive then returns 0 for the end of the
    // stream: Ready does not promise bytes.
    ASSERT_EQ(connection->waitReadable(1000, error), WaitResult::Ready);
    EXPECT_EQ(connection->receive(buffer, sizeof buffer, error), 0);
}

TEST(TcpSocket, SendNeverBlocksOnAFullBuffer) {
    kvtest::LoopbackServer server;
    platform::NetError error;
    auto connection = connectLoopback(server.port(), 1000, error);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(server.accept());
    const std::vector<uint8_t> chunk(1 << 20, 0xA5);
    int64_t sent = 0;
    // The peer never reads, so the socket buffers fill up. Partial sends just continue the loop;
    // only a negative result ends it before 256 chunks of 1 MiB.
    for (int i = 0; i < 256 && sent >= 0; ++i) sent = connection->send(chunk.data(), chunk.size(), error);
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(error.fault, NetFault::WouldBlock);
    EXPECT_EQ(connection->waitWritable(50, error), WaitResult::TimedOut);
}

TEST(TcpSocket, ConnectFailuresNameTheirCause) {
    uint16_t closedPort = 0;
    {
        kvtest::LoopbackServer gone;
        closedPort = gone.port();
    }
    platform::NetError error;
    EXPECT_FALSE(connectLoopback(closedPort, 1000, error));
    EXPECT_EQ(error.fault, NetFault::Refused);

    // A listener whose queue is full lets new connection attempts go unanswered.
    kvtest::LoopbackServer full(0);
    std::vector<std::unique_ptr<platform::ITcpConnection>> queued;
    const auto start = std::chrono::steady_clock::now();
    // How many connections a zero backlog still takes is up to the kernel, so up to eight are
    // tried. Those that succeed are kept open to go on filling the queue.
    for (int i = 0; i < 8; ++i) {
        auto connection = connectLoopback(full.port(), 200, error);
        if (!connection) break;
        queued.push_back(std::move(connection));
    }
    EXPECT_EQ(error.fault, NetFault::TimedOut);
    // The attempt that failed waited its 200 ms; the bound leaves 10 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

}  // namespace
