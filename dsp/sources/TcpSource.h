#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/sources/ByteSource.h"

namespace platform {
class INetwork;
class ITcpConnection;
struct NetError;
}  // namespace platform

namespace dsp {

// Byte source of a TCP connection to a device that listens.
class TcpSource final : public IByteSource {
public:
    struct Config {
        std::string host;  // IP address or host name, at most 253 characters, no blanks or ':'
        uint16_t port = kDefaultPort;
        uint32_t connectTimeoutMs = 3000;  // per address tried, 200..60000
    };

    static constexpr uint16_t kDefaultPort = 51888;
    static constexpr size_t kMaxHostLength = 253;
    static constexpr uint32_t kMinConnectTimeoutMs = 200;
    static constexpr uint32_t kMaxConnectTimeoutMs = 60000;
    static constexpr uint32_t kSendChunk = 65536;
    static constexpr uint32_t kSendWaitMs = 200;

    TcpSource();
    // Tests hand in a stand-in for the system's sockets.
    explicit TcpSource(platform::INetwork& network);
    ~TcpSource() override;

    void configure(const Config& config);
    // The checks open makes before connecting, for a host that is filled in.
    static bool checkSettings(const Config& config, std::string& error);
    bool open(std::string& error) override;
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) override;
    void close() override;
    WriteResult write(const uint8_t* data, uint32_t size) override;
    const char* typeName() const override;
    std::string deviceDetail() const override { return detail_; }
    std::string readFailure() const override { return readFailure_; }

private:
    std::string errorMessage(const platform::NetError& error) const;
    // Why a read while connected failed; a null error means the device closed the connection.
    std::string receiveFailure(const platform::NetError* error) const;

    platform::INetwork& network_;
    Config config_;
    std::string detail_;
    std::string readFailure_;  // written and read by the reading thread only
    std::unique_ptr<platform::ITcpConnection> connection_;
};

}  // namespace dsp
