/*
 * Carries bytes to and from a listening device over one TCP connection, and turns each network
 * fault into a message telling the user what to check. Settings are stored first and take effect
 * at the next open, which validates them, resolves the host and tries its addresses in turn.
 * Reading and writing both wait for the socket with a time limit before touching it, so a quiet or
 * congested peer yields an ordinary result instead of an endless block. The connection pointer is
 * the only connected state: null means not open.
 */
#include "dsp/sources/TcpSource.h"

#include <algorithm>
#include <vector>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/SerialPort.h"
#include "platform/TcpSocket.h"

namespace dsp {

namespace {

// The blanks are spelled out, so the result does not depend on the locale. The colon catches a
// port typed after the host, and also refuses IPv6 literals.
bool isBlankOrColon(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ':';
}

}  // namespace

TcpSource::TcpSource() : TcpSource(platform::systemNetwork()) {}

// Only a reference is kept, so the network object must outlive this source.
TcpSource::TcpSource(platform::INetwork& network) : network_(network) {}

TcpSource::~TcpSource() { close(); }

// An existing connection is left alone, but the detail line and later error texts use the new host
// and port at once. Host "board" with port 51888 shows as "board:51888"; an empty host gives an
// empty detail.
void TcpSource::configure(const Config& config) {
    config_ = config;
    detail_ = config_.host.empty() ? std::string() : config_.host + ":" + std::to_string(config_.port);
}

std::string TcpSource::errorMessage(const platform::NetError& error) const {
    const char* host = config_.host.c_str();
    const unsigned port = config_.port;
    switch (error.fault) {
        case platform::NetFault::None:
            return {};
        case platform::NetFault::TimedOut:
            return korvessan::trFmt(
                "连不上 %s:%u（等了 %u ms 没有应答）：设备可能没开机、没在监听，或者被防火墙挡住了。", host, port,
                config_.connectTimeoutMs);
        case platform::NetFault::Refused:
            return korvessan::trFmt(
                "%s 拒绝了连接（%u 端口没有程序在监听）：核对设备端程序是否已启动、端口号是否一致。", host, port);
        case platform::NetFault::NoRoute:
            return korvessan::trFmt(
                "到 %s "
                "没有可用的路由：确认网线/"
                "网络已连上，且这台机器与设备在同一网段（本程序不设子网掩码，那是网卡的属性）。",
                host);
        case platform::NetFault::Reset:
            return korvessan::trText("设备在连接建立之后立刻断开了：确认设备端允许连接。");
        case platform::NetFault::BadHandle:
            return korvessan::trText("本机网络句柄无效（连接已失效）：再按一次「开始」重新连。");
        // These have no advice of their own and fall through to the general text with the system's
        // error number.
        case platform::NetFault::WouldBlock:
        case platform::NetFault::Other:
            break;
    }
    return korvessan::trFmt("网络错误（%s，错误码 %d）：连不上 %s:%u。", sysErrorText(error.code).c_str(), error.code,
                            host, port);
}

std::string TcpSource::receiveFailure(const platform::NetError* error) const {
    const char* host = config_.host.c_str();
    const unsigned port = config_.port;
    if (!error)
        return korvessan::trFmt("对端 %s:%u 关闭了连接：设备端程序已退出或主动断开。确认它在发送后按「开始」重连。",
                                host, port);
    if (error->fault == platform::NetFault::Reset)
        return korvessan::trFmt("对端 %s:%u 重置了连接（程序退出、重启或断电）。确认设备恢复后按「开始」重连。", host,
                                port);
    return korvessan::trFmt("从 %s:%u 接收失败：%s（错误码 %d）。按「开始」重连。", host, port,
                            sysErrorText(error->code).c_str(), error->code);
}

// Stops at the first problem and writes error only then. An empty host passes, so settings can be
// checked before an address is filled in; open refuses that case itself.
bool TcpSource::checkSettings(const Config& config, std::string& error) {
    const std::string& host = config.host;
    if (host.size() > kMaxHostLength) {
        error = korvessan::trFmt("地址太长了（%zu 个字符，上限 %zu）：这里填 IP 或主机名，不要带端口或路径。",
                                 host.size(), kMaxHostLength);
        return false;
    }
    if (std::any_of(host.begin(), host.end(), isBlankOrColon)) {
        error = korvessan::trText("地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。");
        return false;
    }
    // The 16-bit type already rules out anything above 65535, so zero is the only port left to
    // refuse.
    if (config.port == 0) {
        error = korvessan::trFmt("端口 %u 不能用：要填 1~65535（默认 %u）。", 0u, static_cast<unsigned>(kDefaultPort));
        return false;
    }
    if (config.connectTimeoutMs < kMinConnectTimeoutMs || config.connectTimeoutMs > kMaxConnectTimeoutMs) {
        error = korvessan::trFmt("连接超时 %u ms 超出范围：要填 %u~%u。", config.connectTimeoutMs, kMinConnectTimeoutMs,
                                 kMaxConnectTimeoutMs);
        return false;
    }
    return true;
}

// The old connection is dropped before any check, so a failed open leaves the source closed rather
// than attached to the previous device.
bool TcpSource::open(std::string& error) {
    error.clear();
    close();
    const std::string& host = config_.host;
    if (host.empty()) {
        error = korvessan::trText("还没有填设备的 IP（或主机名）：在「运行控制」里填上再按「开始」。");
        return false;
    }
    if (!checkSettings(config_, error)) return false;
    std::vector<platform::NetAddress> addresses;
    if (!network_.resolve(host, config_.port, addresses) || addresses.empty()) {
        error = korvessan::trFmt("解析不了地址「%s」：局域网里通常没有 DNS，直接填设备的 IP 更稳。", host.c_str());
        return false;
    }
    platform::NetError last;
    // The timeout applies to each address separately: three silent addresses at 3000 ms can hold
    // this call for about 9 seconds. If all fail, the message describes the last attempt.
    for (const platform::NetAddress& address : addresses) {
        platform::NetError attempt;
        connection_ = network_.connect(address, config_.connectTimeoutMs, attempt);
        if (connection_) return true;
        last = attempt;
    }
    error = errorMessage(last);
    return false;
}

// True with got at 0 means nothing arrived in time and the caller may read again; false ends the
// reading. A failure leaves the connection object in place until close.
bool TcpSource::read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) {
    got = 0;
    if (capacity == 0 || !connection_) return false;
    platform::NetError failure;
    switch (connection_->waitReadable(timeoutMs, failure)) {
        case platform::WaitResult::TimedOut:
            return true;
        case platform::WaitResult::Failed:
            readFailure_ = receiveFailure(&failure);
            return false;
        case platform::WaitResult::Ready:
            break;
    }
    const int64_t received = connection_->receive(buffer, capacity, failure);
    // Readiness is only a hint: the socket may have nothing to give by the time it is read, and
    // that counts as a timeout, not a fault.
    if (received < 0 && failure.fault == platform::NetFault::WouldBlock) return true;
    // Zero bytes is TCP's orderly end of stream, so no error is passed on; a negative count brings
    // the fault with it.
    if (received <= 0) {
        readFailure_ = receiveFailure(received == 0 ? nullptr : &failure);
        return false;
    }
    got = static_cast<uint32_t>(received);
    return true;
}

// Does nothing when already closed, so open and the destructor can call it unconditionally.
void TcpSource::close() { connection_.reset(); }

// On a partial send, written tells how many bytes the connection took, so a caller that retries
// must continue from there. A result that is not fatal leaves the connection usable; a fatal one
// means it is missing or has failed.
WriteResult TcpSource::write(const uint8_t* data, uint32_t size) {
    WriteResult result;
    if (!connection_) {
        result.fatal = true;
        result.message = korvessan::trText("网络还没有连接：先按「开始」再发送");
        return result;
    }
    if (!data || size == 0) {
        result.message = korvessan::trText("发送内容是空的");
        return result;
    }
    // Changes the shared result rather than building a new one, so the count of bytes already sent
    // survives an early stop.
    const auto stop = [&](bool fatal, std::string message) {
        result.fatal = fatal;
        result.message = std::move(message);
        return result;
    };
    const char* kBufferFull = korvessan::trKey("网络发送缓冲区满：这一拍没发出去，下一拍再试");
    // The wait limit holds for each round, not the whole call, so a slow peer that keeps accepting
    // data can stretch the total. If every send is taken whole, 150000 bytes go out as 65536,
    // 65536 and 18928.
    while (result.written < size) {
        platform::NetError failure;
        switch (connection_->waitWritable(kSendWaitMs, failure)) {
            case platform::WaitResult::TimedOut:
                return stop(false, korvessan::trText(kBufferFull));
            case platform::WaitResult::Failed:
                return stop(true, errorMessage(failure));
            case platform::WaitResult::Ready:
                break;
        }
        const uint32_t chunk = std::min(size - result.written, kSendChunk);
        const int64_t sent = connection_->send(data + result.written, chunk, failure);
        if (sent > 0) {
            // A send may take less than offered; the next round starts at the first unsent byte.
            result.written += static_cast<uint32_t>(sent);
        } else if (sent == 0 || failure.fault == platform::NetFault::WouldBlock) {
            return stop(false, korvessan::trText(kBufferFull));
        } else {
            return stop(true, errorMessage(failure));
        }
    }
    result.ok = true;
    return result;
}

const char* TcpSource::typeName() const { return korvessan::trText("网络（TCP）"); }

}  // namespace dsp
