#pragma once

#include <cstdint>
#include <string>

namespace dsp {

// Source kinds by number, as the hardware settings keep them.
enum class DeviceKind : uint8_t {
    Virtual = 0,
    Serial = 1,
    Ft4222hSpiSlave = 2,
    Ft601Reserved = 3,  // no driver: no byte source is ever created for it
    Tcp = 4,
};

// Outcome of one write.
struct WriteResult {
    bool ok = false;
    bool fatal = false;      // the link is unusable; meaningful only when ok is false
    bool discarded = false;  // accepted, but nothing receives the bytes
    uint32_t written = 0;
    std::string message;  // user-facing sentence when ok is false
};

// The device byte stream, whatever the device. Destroying a source releases what `close` would.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual bool open(std::string& error) = 0;
    // Sets `got` to 0 first. True means the link is alive, also when nothing arrived in time.
    virtual bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) = 0;
    virtual void close() = 0;
    virtual WriteResult write(const uint8_t* data, uint32_t size);
    virtual const char* typeName() const = 0;
    // Largest byte count one read may ask for; 0 means no limit.
    virtual uint32_t maxReadChunkBytes() const { return 0; }
    virtual std::string deviceDetail() const { return {}; }
    virtual void rebaseClock() {}
    virtual void setInfoLoopback(int analogChannel, bool enabled) {
        (void)analogChannel;
        (void)enabled;
    }
    virtual uint64_t producedBytes() const { return 0; }
    // Why the last read that answered false failed, as one sentence for the user (the peer hung up,
    // the system's error); empty when the source cannot tell. Asked on the thread that read.
    virtual std::string readFailure() const { return {}; }
};

}  // namespace dsp
