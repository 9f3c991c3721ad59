#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/sources/ByteSource.h"

namespace platform {
class ISerialDevice;
class ISerialSystem;
struct SerialError;
}  // namespace platform

namespace dsp {

// One serial port with its line settings, as the hardware settings keep them.
struct SerialSettings {
    std::string port;  // as typed or picked: /dev/ttyUSB0, or ttyUSB0 without the /dev/ prefix; empty = none
    uint32_t baud = 115200;
    uint8_t dataBits = 8;  // 5..8; any other value opens with 8
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space ("NOEMS")
    uint8_t stopBits = 0;  // 0 one, 1 one and a half (no such setting on Linux: refused), 2 two
    uint8_t flow = 0;      // 0 none, 1 RTS/CTS, 2 Xon/Xoff
    bool dtr = true;
    bool rts = true;  // ignored under RTS/CTS flow
    bool purgeOnOpen = true;

    bool operator==(const SerialSettings&) const = default;
};

// Port names are terminal device nodes under /dev. Trims blanks and tabs at both ends and puts "/dev/" in
// front of a name without a leading '/'.
std::string serialNormalizePortName(const std::string& name);
// -1 when the normalised name is not a device path under /dev (empty parts, "." or "..", blanks or control
// characters inside, trailing digits above 65535); otherwise the number its last part ends with
// (/dev/ttyUSB12 gives 12), 0 when it ends with none. Whether the node is a terminal shows at open.
int serialPortNumber(const std::string& name);
// "/dev/ttyUSB0 · 115200 8N1 · 无流控": the port as configured, baud, byte format and flow control.
std::string serialDetailLine(const SerialSettings& settings);
// The usual baud rates, lowest first.
const std::vector<uint32_t>& serialStandardBauds();
// The system's text for an error number, or "系统错误码 %d" when it has none.
std::string sysErrorText(int code);

// Byte source of a serial port (termios, raw mode, exclusive use).
class SerialSource final : public IByteSource {
public:
    using Config = SerialSettings;

    SerialSource();
    // Tests hand in a stand-in for the system's ports.
    explicit SerialSource(platform::ISerialSystem& system);
    ~SerialSource() override;

    void configure(const Config& config);
    bool open(std::string& error) override;
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) override;
    void close() override;
    WriteResult write(const uint8_t* data, uint32_t size) override;
    const char* typeName() const override;
    uint32_t maxReadChunkBytes() const override { return kMaxChunk; }
    std::string deviceDetail() const override { return detail_; }
    uint64_t producedBytes() const override { return bytes_.load(std::memory_order_relaxed); }
    std::string readFailure() const override { return readFailure_; }

    static constexpr uint32_t kMaxChunk = 65536;
    static constexpr uint32_t kWriteTimeoutMs = 500;

private:
    std::string faultMessage(const platform::SerialError& error) const;

    platform::ISerialSystem& system_;
    Config config_;
    std::unique_ptr<platform::ISerialDevice> device_;
    std::string detail_;
    std::string readFailure_;         // written and read by the reading thread only
    std::atomic<uint64_t> bytes_{0};  // read and written; read and write may run at once
};

}  // namespace dsp
