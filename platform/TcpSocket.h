#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Socket failures, sorted by what the user can do about them.
enum class NetFault : uint8_t {
    None,
    TimedOut,    // no answer within the time-out
    Refused,     // nobody listens on the port
    NoRoute,     // address not available, network or host unreachable
    Reset,       // the peer aborted or reset the connection
    BadHandle,   // the socket is no longer valid
    WouldBlock,  // no room in the send buffer right now
    Other,
};

struct NetError {
    NetFault fault = NetFault::None;
    int code = 0;  // the system's error number; 0 when there is none
};

NetError netErrorFromCode(int code);

// One resolved address, ready for a connection attempt.
struct NetAddress {
    int family = 0;
    int socketType = 0;
    int protocol = 0;
    std::vector<uint8_t> address;  // the socket address bytes
};

enum class WaitResult : uint8_t { Ready, TimedOut, Failed };

// One connected TCP socket. Destroying it shuts it down both ways and closes it.
// One thread may receive while another sends.
class ITcpConnection {
public:
    virtual ~ITcpConnection() = default;
    virtual WaitResult waitReadable(uint32_t timeoutMs, NetError& error) = 0;
    virtual WaitResult waitWritable(uint32_t timeoutMs, NetError& error) = 0;
    // Bytes received; 0 when the peer closed the connection; -1 on failure.
    virtual int64_t receive(uint8_t* buffer, uint32_t capacity, NetError& error) = 0;
    // Bytes queued, never blocking; -1 on failure (WouldBlock when the send buffer is full).
    virtual int64_t send(const uint8_t* data, uint32_t size, NetError& error) = 0;
};

class INetwork {
public:
    virtual ~INetwork() = default;
    // The host's TCP addresses in the resolver's order; false when it cannot be resolved.
    virtual bool resolve(const std::string& host, uint16_t port, std::vector<NetAddress>& addresses) = 0;
    // One attempt on one address, bounded by the time-out; null with the error when it fails.
    virtual std::unique_ptr<ITcpConnection> connect(const NetAddress& address, uint32_t timeoutMs, NetError& error) = 0;
};

// BSD sockets of this machine.
INetwork& systemNetwork();

}  // namespace platform
