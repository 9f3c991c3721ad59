#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/sources/SerialPort.h"

namespace platform {
class IPortLister;
class ISerialSystem;
}  // namespace platform

namespace dsp {

// One listed port: a device node, or a device link (/dev/serial/by-id/...) listed right after its node.
struct SerialPortEntry {
    std::string port;          // normalised, always a valid port name
    std::string friendlyName;  // the device's persistent link name; empty when only the kernel names the port
    std::string note;          // empty, or why the entry is doubtful
    std::string target;        // for a device link, the node it leads to; empty for a node
};

struct SerialPortScan {
    std::vector<SerialPortEntry> ports;  // nodes sorted, each followed by its links; no port twice
    int32_t linkOnlyCount = 0;           // ports only the device links know
    bool kernelListed = false;           // the kernel's terminal list could be read
    bool linksListed = false;            // the device-link directory could be read
    std::string note;                    // empty, or why the device links cannot be read
};

struct SerialOpenCheck {
    bool ok = false;
    std::string message;  // the error text of the failed open
    double elapsedMs = 0;
};

struct SerialRateCheck {
    double neededBytesPerSecond = 0;
    double capacityBytesPerSecond = 0;
    double bitsPerByte = 0;  // start, data, parity and stop bits on the line
    bool fits = true;
    bool valid = false;  // false: the check cannot be made
};

// Lists the ports from the kernel's terminals and the device links; false only when neither answers.
// Pseudo-terminals have no device behind them and are never listed: their paths are typed.
bool serialScanPorts(SerialPortScan& scan, std::string& error);
bool serialScanPorts(platform::IPortLister& lister, SerialPortScan& scan, std::string& error);
// Kernel names first, device-link entries merged in, sorted and without doubles.
void serialMergePortLists(const std::vector<std::string>& kernelNames, const std::vector<SerialPortEntry>& linkEntries,
                          std::vector<SerialPortEntry>& merged, int32_t& linkOnlyCount);
// The port's device node exists right now; opens nothing.
bool serialPortPresent(const std::string& name);
bool serialPortPresent(platform::IPortLister& lister, const std::string& name);
// Opens the port once exactly as acquisition would and releases it again.
SerialOpenCheck serialCheckPortOpens(const SerialSettings& settings);
SerialOpenCheck serialCheckPortOpens(platform::ISerialSystem& system, const SerialSettings& settings);
// Whether the line can carry frameBytes × framesPerSecond bytes per second.
SerialRateCheck serialCheckRate(uint32_t frameBytes, double framesPerSecond, const SerialSettings& settings);

}  // namespace dsp
