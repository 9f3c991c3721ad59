/*
 * Tests a TCP source first against a scripted network, whose outcomes each test sets, and then
 * against real sockets on the loopback interface. A scripted connection refers back to its
 * network, so a test can change the room or an error code after `open` and the next read or write
 * meets it. Failures are compared as whole messages, because the text names the peer and tells the
 * user what to do. The scripted tests cover the settings checks, several addresses, chunked writes
 * and failed reads; the loopback ones cover streaming, an orderly close, reconnecting, refusal and
 * a timeout.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "dsp/sources/TcpSource.h"
#include "platform/TcpSocket.h"
#include "tests/support/Frames.h"
#include "tests/support/LoopbackServer.h"

namespace {

using dsp::TcpSource;
using platform::NetFault;

TcpSource::Config hostConfig(const std::string& host, uint16_t port = TcpSource::kDefaultPort,
                             uint32_t timeoutMs = 3000) {
    TcpSource::Config config;
    config.host = host;
    config.port = port;
    config.connectTimeoutMs = timeoutMs;
    return config;
}

// A network that resolves to given addresses and answers each attempt with a given error, recording sends.
struct ScriptedNetwork : platform::INetwork {
    struct Connection : platform::ITcpConnection {
        // Keeps a reference, not a copy, so the network must outlive every connection it hands
        // out; the tests declare it before the source for that reason.
        explicit Connection(ScriptedNetwork& owner) : owner(owner) {}
        platform::WaitResult waitReadable(uint32_t, platform::NetError& error) override {
            // A wait error wins over `readable`, so a test can leave `readable` set and still make
            // the wait fail.
            if (owner.readWaitCode != 0) {
                error = platform::netErrorFromCode(owner.readWaitCode);
                return platform::WaitResult::Failed;
            }
            return owner.readable ? platform::WaitResult::Ready : platform::WaitResult::TimedOut;
        }
        platform::WaitResult waitWritable(uint32_t timeoutMs, platform::NetError& error) override {
            // Recorded before the outcome is chosen, so waits that fail or time out are counted
            // too.
            owner.writableWaits.push_back(timeoutMs);
            // `waitFault` only decides that the wait fails, while the reported error is built from
            // `waitCode`: a test has to set both.
            if (owner.waitFault != NetFault::None) {
                error = platform::netErrorFromCode(owner.waitCode);
                return platform::WaitResult::Failed;
            }
            return owner.room == 0 ? platform::WaitResult::TimedOut : platform::WaitResult::Ready;
        }
        // Delivers no bytes in either case: the scripted network is there for endings and errors,
        // and real data is left to the loopback tests.
        int64_t receive(uint8_t*, uint32_t, platform::NetError& error) override {
            if (owner.receiveCode == 0) return 0;  // closed in order
            error = platform::netErrorFromCode(owner.receiveCode);
            return -1;
        }
        int64_t send(const uint8_t*, uint32_t size, platform::NetError& error) override {
            if (owner.sendCode != 0) {
                error = platform::netErrorFromCode(owner.sendCode);
                return -1;
            }
            // Takes what fits and uses up the room. With room 70000, a send of 65536 is taken
            // whole and leaves 4464; the next one, of 34464, gets 4464 taken and leaves 0, after
            // which waits time out.
            const uint32_t taken = std::min(size, owner.room);
            owner.room -= taken;
            // Records the size offered, not the size taken, so that `sends` shows how the source
            // cuts its data.
            owner.sends.push_back(size);
            return taken;
        }
        ScriptedNetwork& owner;
    };

    bool resolve(const std::string& host, uint16_t port, std::vector<platform::NetAddress>& addresses) override {
        // Set on each call, so an empty `resolved` proves that the source never got as far as the
        // network.
        resolved = host + ":" + std::to_string(port);
        addresses.assign(attempts.size(), platform::NetAddress{});
        // The family field carries the index of the address, which `connect` uses to look up the
        // outcome in `attempts`.
        for (size_t i = 0; i < attempts.size(); ++i) addresses[i].family = static_cast<int>(i);
        // An empty script stands for a name that does not resolve.
        return !attempts.empty();
    }
    std::unique_ptr<platform::ITcpConnection> connect(const platform::NetAddress& address, uint32_t timeoutMs,
                                                      platform::NetError& error) override {
        tried.push_back(address.family);
        timeouts.push_back(timeoutMs);
        const int code = attempts[static_cast<size_t>(address.family)];
        if (code == 0) return std::make_unique<Connection>(*this);
        error = platform::netErrorFromCode(code);
        return nullptr;
    }

    std::vector<int> attempts;  // error number of each address's attempt, 0 = connects
    std::string resolved;
    std::vector<int> tried;
    std::vector<uint32_t> timeouts;
    // Practically unlimited: the writes made with this value never use it up.
    uint32_t room = UINT32_MAX;
    NetFault waitFault = NetFault::None;
    int waitCode = 0;
    int sendCode = 0;
    bool readable = false;
    int readWaitCode = 0;
    int receiveCode = 0;
    std::vector<uint32_t> sends;
    std::vector<uint32_t> writableWaits;
};

TEST(TcpSource, SettingsAreCheckedBeforeAnyNetworkCall) {
    const std::string longest(253, 'a');
    // The limits are tested on both sides: 253 characters pass and 254 fail, 200 and 60000 ms pass
    // while 199 and 60001 fail. A space, a tab and a colon in the host share one message.
    const struct {
        TcpSource::Config config;
        std::string message;  // empty: passes the checks
    } cases[] = {
        {hostConfig(""), "还没有填设备的 IP（或主机名）：在「运行控制」里填上再按「开始」。"},
        {hostConfig(std::string(254, 'a')),
         "地址太长了（254 个字符，上限 253）：这里填 IP 或主机名，不要带端口或路径。"},
        {hostConfig(longest), ""},
        {hostConfig("192.168.1.50:51888"), "地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。"},
        {hostConfig("10.0.0.7 "), "地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。"},
        {hostConfig("10.0\t.0.7"), "地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。"},
        {hostConfig("10.0.0.7", 0), "端口 0 不能用：要填 1~65535（默认 51888）。"},
        {hostConfig("10.0.0.7", 502, 199), "连接超时 199 ms 超出范围：要填 200~60000。"},
        {hostConfig("10.0.0.7", 502, 60001), "连接超时 60001 ms 超出范围：要填 200~60000。"},
        {hostConfig("10.0.0.7", 502, 200), ""},
        {hostConfig("10.0.0.7", 502, 60000), ""},
    };
    for (const auto& c : cases) {
        ScriptedNetwork network;
        // One address that connects at once, so settings that pass the checks lead to a successful
        // `open`.
        network.attempts = {0};
        TcpSource source(network);
        source.configure(c.config);
        std::string error;
        // An empty message stands for success, and then `error` has to stay empty as well.
        EXPECT_EQ(source.open(error), c.message.empty()) << c.config.host;
        EXPECT_EQ(error, c.message);
        // Resolving happens exactly when the checks pass; a rejected setting must not cause a
        // lookup.
        EXPECT_EQ(network.resolved.empty(), !c.message.empty());
    }
}

TEST(TcpSource, EachAddressIsTriedAndTheLastFailureSpeaks) {
    // The refused and timed-out codes appear in both orders, and the message follows the second
    // one each time. In the first case a failed attempt comes before a success and must leave no
    // message behind.
    const struct {
        std::vector<int> attempts;
        bool opens;
        std::string message;
    } cases[] = {
        {{ECONNREFUSED, 0}, true, ""},
        {{ETIMEDOUT, ECONNREFUSED},
         false,
         "10.0.0.7 拒绝了连接（502 端口没有程序在监听）：核对设备端程序是否已启动、端口号是否一致。"},
        {{ECONNREFUSED, ETIMEDOUT},
         false,
         "连不上 10.0.0.7:502（等了 1500 ms 没有应答）：设备可能没开机、没在监听，或者被防火墙挡住了。"},
        {{EHOSTUNREACH},
         false,
         "到 10.0.0.7 "
         "没有可用的路由：确认网线/网络已连上，且这台机器与设备在同一网段（本程序不设子网掩码，那是网卡的属性）。"},
        {{ENETUNREACH},
         false,
         "到 10.0.0.7 "
         "没有可用的路由：确认网线/网络已连上，且这台机器与设备在同一网段（本程序不设子网掩码，那是网卡的属性）。"},
        {{ECONNRESET}, false, "设备在连接建立之后立刻断开了：确认设备端允许连接。"},
        {{EBADF}, false, "本机网络句柄无效（连接已失效）：再按一次「开始」重新连。"},
        {{EACCES}, false, "网络错误（Permission denied，错误码 13）：连不上 10.0.0.7:502。"},
        {{}, false, "解析不了地址「10.0.0.7」：局域网里通常没有 DNS，直接填设备的 IP 更稳。"},
    };
    for (const auto& c : cases) {
        ScriptedNetwork network;
        network.attempts = c.attempts;
        TcpSource source(network);
        source.configure(hostConfig("10.0.0.7", 502, 1500));
        std::string error;
        EXPECT_EQ(source.open(error), c.opens);
        EXPECT_EQ(error, c.message);
        // Holds for each case because a connecting address, where there is one, comes last in its
        // list; with no addresses nothing is tried.
        EXPECT_EQ(network.tried.size(), c.attempts.size());
        // Each attempt gets the full 1500 ms; the time is not divided among the addresses.
        for (uint32_t timeout : network.timeouts) EXPECT_EQ(timeout, 1500u);
        EXPECT_EQ(network.resolved, "10.0.0.7:502");
    }
}

TEST(TcpSource, WritesInChunksAndATimeFullBufferIsNotFatal) {
    ScriptedNetwork network;
    network.attempts = {0};
    TcpSource source(network);
    source.configure(hostConfig("10.0.0.7"));
    std::string error;
    ASSERT_TRUE(source.open(error));
    const std::vector<uint8_t> data(100000, 7);
    dsp::WriteResult result = source.write(data.data(), 100000);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.written, 100000u);
    // 100000 bytes go out as 65536 + 34464, with one wait of 200 ms before each chunk.
    EXPECT_EQ(network.sends, (std::vector<uint32_t>{65536, 34464}));
    EXPECT_EQ(network.writableWaits, (std::vector<uint32_t>{200, 200}));

    network.room = 70000;  // then the buffer stays full
    // The first chunk fits whole and the second only by 4464 bytes, so the following wait times
    // out. The write then reports failure but still counts the 70000 bytes that went out, which
    // the caller needs to know before sending again.
    result = source.write(data.data(), 100000);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.fatal);
    EXPECT_EQ(result.written, 70000u);
    EXPECT_EQ(result.message, "网络发送缓冲区满：这一拍没发出去，下一拍再试");

    // With room again the wait succeeds and the refusal comes from `send` itself; it has to read
    // the same as a full buffer found by waiting.
    network.room = UINT32_MAX;
    network.sendCode = EAGAIN;
    result = source.write(data.data(), 10);
    EXPECT_FALSE(result.fatal);
    EXPECT_EQ(result.message, "网络发送缓冲区满：这一拍没发出去，下一拍再试");

    // A broken pipe is fatal, unlike the full buffer above: waiting for the next try cannot bring
    // the connection back.
    network.sendCode = EPIPE;
    result = source.write(data.data(), 10);
    EXPECT_TRUE(result.fatal);
    EXPECT_EQ(result.message, "设备在连接建立之后立刻断开了：确认设备端允许连接。");

    // Cleared so that the error can come only from the wait.
    network.sendCode = 0;
    network.waitFault = NetFault::BadHandle;
    network.waitCode = EBADF;
    result = source.write(data.data(), 10);
    EXPECT_TRUE(result.fatal);
    EXPECT_EQ(result.message, "本机网络句柄无效（连接已失效）：再按一次「开始」重新连。");

    // The wait is still scripted to fail, so a write that reached the network would be fatal. The
    // non-fatal result for null data thus shows that the arguments are checked first.
    EXPECT_EQ(source.write(data.data(), 0).message, "发送内容是空的");
    EXPECT_FALSE(source.write(nullptr, 3).fatal);
    source.close();
    result = source.write(data.data(), 10);
    EXPECT_TRUE(result.fatal);
    EXPECT_EQ(result.message, "网络还没有连接：先按「开始」再发送");
}

TEST(TcpSource, AFailedReadSaysWhy) {
    // A wait code fails the read before `receive` is called; otherwise the receive code decides,
    // and 0 is an orderly close. The system's number and wording are part of the expected text:
    // 100 is the number of ENETDOWN on Linux.
    const struct {
        int waitCode, receiveCode;
        const char* why;
    } cases[] = {
        {0, 0, "对端 10.0.0.7:502 关闭了连接：设备端程序已退出或主动断开。确认它在发送后按「开始」重连。"},
        {0, ECONNRESET, "对端 10.0.0.7:502 重置了连接（程序退出、重启或断电）。确认设备恢复后按「开始」重连。"},
        {0, ENETDOWN, "从 10.0.0.7:502 接收失败：Network is down（错误码 100）。按「开始」重连。"},
        {EBADF, 0, "从 10.0.0.7:502 接收失败：Bad file descriptor（错误码 9）。按「开始」重连。"},
    };
    for (const auto& c : cases) {
        ScriptedNetwork network;
        network.attempts = {0};
        network.readable = true;
        network.readWaitCode = c.waitCode;
        network.receiveCode = c.receiveCode;
        TcpSource source(network);
        source.configure(hostConfig("10.0.0.7", 502));
        std::string error;
        ASSERT_TRUE(source.open(error));
        uint8_t buffer[16];
        // Starts at a value other than 0, so the check below proves that a failed read resets it.
        uint32_t got = 7;
        EXPECT_FALSE(source.read(buffer, sizeof buffer, got, 20));
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(source.readFailure(), c.why);
    }
}

TEST(TcpSource, DescribesItself) {
    TcpSource source;
    EXPECT_STREQ(source.typeName(), "网络（TCP）");
    EXPECT_EQ(source.maxReadChunkBytes(), 0u);
    EXPECT_EQ(source.producedBytes(), 0u);
    source.configure(hostConfig("10.0.0.7", 502));
    EXPECT_EQ(source.deviceDetail(), "10.0.0.7:502");
    // Without a host the detail is empty, not ":" and a port.
    source.configure(hostConfig(""));
    EXPECT_EQ(source.deviceDetail(), "");
}

TEST(TcpSource, StreamsFromALoopbackServerInOddPieces) {
    kvtest::LoopbackServer server;
    TcpSource source;
    source.configure(hostConfig("127.0.0.1", server.port(), 1000));
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    ASSERT_TRUE(server.accept());

    uint8_t buffer[4096];
    // Starts nonzero, so that the first read has to clear it even though it succeeds without data.
    uint32_t got = 9;
    EXPECT_TRUE(source.read(buffer, sizeof buffer, got, 0));  // nothing yet: at once
    EXPECT_EQ(got, 0u);
    // A buffer of size 0 makes the read fail, yet the connection stays usable: the stream below
    // goes over it.
    EXPECT_FALSE(source.read(buffer, 0, got, 0));

    const std::vector<uint8_t> frames = kvtest::makeFrames(300, 45);
    // Sizes on both sides of 45, the second number given to `makeFrames`, with very small and
    // large ones between, so that pieces end at many different offsets.
    const size_t pieces[] = {1, 3, 4, 7, 44, 45, 46, 1000, 2};
    std::vector<uint8_t> received;
    size_t at = 0;
    for (size_t i = 0; at < frames.size(); ++i) {
        // The sizes repeat in a cycle, and the last piece is cut to what is left.
        const size_t piece = std::min(pieces[i % std::size(pieces)], frames.size() - at);
        ASSERT_TRUE(server.send(frames.data() + at, piece));
        at += piece;
        // Each piece is read completely before the next is sent. One read may return only part of
        // it, hence the loop; requiring `got` above 0 keeps the loop from spinning on empty reads.
        while (received.size() < at) {
            ASSERT_TRUE(source.read(buffer, sizeof buffer, got, 1000));
            ASSERT_GT(got, 0u);
            received.insert(received.end(), buffer, buffer + got);
        }
    }
    EXPECT_EQ(received, frames);

    const std::vector<uint8_t> command = {'s', 't', 'a', 'r', 't', '\r', '\n'};
    EXPECT_TRUE(source.write(command.data(), static_cast<uint32_t>(command.size())).ok);
    EXPECT_EQ(server.receive(command.size()), command);

    server.closePeer();
    // All data has been read by now, so the read meets the close itself and has to fail with a
    // reason, unlike the quiet read at the start, which succeeded with 0 bytes.
    EXPECT_FALSE(source.read(buffer, sizeof buffer, got, 1000));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(source.readFailure(), "对端 127.0.0.1:" + std::to_string(server.port()) +
                                        " 关闭了连接：设备端程序已退出或主动断开。确认它在发送后按「开始」重连。");
}

TEST(TcpSource, LoopbackFailuresAndReconnecting) {
    uint16_t port = 0;
    std::string error;
    {
        // Lives only in this block: once it is gone nothing listens on its port, which the refused
        // `open` further down relies on.
        kvtest::LoopbackServer server;
        port = server.port();
        TcpSource source;
        source.configure(hostConfig("127.0.0.1", port, 1000));
        ASSERT_TRUE(source.open(error)) << error;
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(source.open(error)) << error;  // reconnects: the old connection is closed first
        ASSERT_TRUE(server.accept());
        uint8_t byte = 0x5A;
        // A byte that arrives after the second accept shows that the source reads from its new
        // connection.
        ASSERT_TRUE(server.send(&byte, 1));
        uint32_t got = 0;
        EXPECT_TRUE(source.read(&byte, 1, got, 1000));
        EXPECT_EQ(got, 1u);
    }
    // A second source on the port of the server just destroyed: the system refuses the connection
    // at once, without using up the timeout.
    TcpSource source;
    source.configure(hostConfig("127.0.0.1", port, 1000));
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error, "127.0.0.1 拒绝了连接（" + std::to_string(port) +
                         " 端口没有程序在监听）：核对设备端程序是否已启动、端口号是否一致。");
    // A listener whose queue is full leaves the next attempt unanswered.
    kvtest::LoopbackServer full(0);
    // Connects but is never accepted, so it occupies the listener's queue. It has to stay open
    // until the next attempt has timed out. 200 ms is the shortest timeout the settings checks
    // allow, which keeps the test quick.
    TcpSource queued;
    queued.configure(hostConfig("127.0.0.1", full.port(), 200));
    ASSERT_TRUE(queued.open(error)) << error;
    source.configure(hostConfig("127.0.0.1", full.port(), 200));
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error, "连不上 127.0.0.1:" + std::to_string(full.port()) +
                         "（等了 200 ms 没有应答）：设备可能没开机、没在监听，或者被防火墙挡住了。");

    // The top-level domain "invalid" is reserved and never exists, so the lookup fails on any
    // network.
    source.configure(hostConfig("kv-no-such-host.invalid", port, 1000));
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error, "解析不了地址「kv-no-such-host.invalid」：局域网里通常没有 DNS，直接填设备的 IP 更稳。");
}

}  // namespace
