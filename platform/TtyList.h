#pragma once

#include <string>
#include <vector>

namespace platform {

// A terminal device with the name its link carries (the device's maker, model and serial number).
struct NamedTerminal {
    std::string device;  // the device node the link points to, such as /dev/ttyUSB0
    std::string name;    // the link's own name
    std::string link;    // the link's path, which keeps naming the device when it comes back under another node
};

// Where the system lists its terminal devices. Each call answers false with the system's error number when
// its source cannot be read.
class IPortLister {
public:
    virtual ~IPortLister() = default;
    // Device nodes (/dev/...) of the kernel's hardware-backed terminals.
    virtual bool kernelTerminals(std::vector<std::string>& devices, int& errorCode) = 0;
    // Terminals named by udev's persistent links; an absent link directory lists nothing and is no failure.
    virtual bool namedTerminals(std::vector<NamedTerminal>& terminals, int& errorCode) = 0;
    // The path exists and is a character device. Opens nothing.
    virtual bool isCharacterDevice(const std::string& path) = 0;
};

// Reads /sys/class/tty and /dev/serial/by-id; tests hand in trees of their own.
class SystemPortLister final : public IPortLister {
public:
    explicit SystemPortLister(std::string ttyClassDir = "/sys/class/tty", std::string linkDir = "/dev/serial/by-id");
    bool kernelTerminals(std::vector<std::string>& devices, int& errorCode) override;
    bool namedTerminals(std::vector<NamedTerminal>& terminals, int& errorCode) override;
    bool isCharacterDevice(const std::string& path) override;

private:
    std::string ttyClassDir_;
    std::string linkDir_;
};

}  // namespace platform
