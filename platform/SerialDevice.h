#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Serial failures, sorted by what the user can do about them.
enum class SerialFault : uint8_t {
    None,
    Busy,         // another program holds the port
    Absent,       // no such device (unplugged, renumbered, no driver)
    Lost,         // the device went away or stopped answering while in use
    NotTerminal,  // the name exists but is not a terminal device
    Other,
};

struct SerialError {
    SerialFault fault = SerialFault::None;
    int code = 0;  // the system's error number; 0 when there is none
};

SerialError serialErrorFromCode(int code);

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };
enum class RtsMode : uint8_t { Off, On, Handshake };

// Line settings in the terms the system offers: one or two stop bits only.
struct SerialLine {
    uint32_t baud = 115200;
    uint8_t dataBits = 8;  // 5..8
    Parity parity = Parity::None;
    bool twoStopBits = false;
    bool xonXoff = false;
    bool dtr = true;
    RtsMode rts = RtsMode::On;  // Handshake: RTS/CTS flow control drives the line
};

// One open serial port in raw mode. Destroying it releases the port.
// One thread may read while another writes.
class ISerialDevice {
public:
    virtual ~ISerialDevice() = default;
    virtual bool applyLine(const SerialLine& line, SerialError& error) = 0;
    // Drops whatever waits in the transmit and receive queues.
    virtual void purge() = 0;
    // Waits up to the time-out for bytes; false with the error when the device failed or hung up (a hang-up
    // is Lost with code 0).
    virtual bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs, SerialError& error) = 0;
    // Writes as much as the time-out allows; false with the error when the device failed.
    virtual bool write(const uint8_t* data, uint32_t size, uint32_t& written, uint32_t timeoutMs,
                       SerialError& error) = 0;
};

class ISerialSystem {
public:
    virtual ~ISerialSystem() = default;
    // Opens a terminal device for exclusive use; null with the error when that fails.
    virtual std::unique_ptr<ISerialDevice> open(const std::string& path, SerialError& error) = 0;
};

// termios ports of this machine.
ISerialSystem& systemSerial();

}  // namespace platform
