/*
 * Builds a display-ready list of serial ports from two sources, the kernel's terminals and the
 * persistent device links, and answers questions about one port before it is used. A scan filters
 * both sources by port number, merges them by normalised name, sorts the nodes, and only then
 * slots each link in behind its node. The checks stand apart from the scan: one looks for the
 * node, one really opens and closes the port, one is pure arithmetic. Functions without a system
 * parameter forward to the overload that takes one, so the same logic runs on a substitute.
 */
#include "dsp/sources/SerialPortList.h"

#include <algorithm>
#include <chrono>

#include "dsp/core/TranslationHook.h"
#include "platform/SerialDevice.h"
#include "platform/TtyList.h"

namespace dsp {

namespace {

// The name without its trailing digits, so /dev/ttyS2 sorts before /dev/ttyS10 and next to /dev/ttyS1.
std::string stemOf(const std::string& port) {
    // A name made only of digits gives an empty stem.
    size_t end = port.size();
    while (end > 0 && port[end - 1] >= '0' && port[end - 1] <= '9') --end;
    return port.substr(0, end);
}

// Stem first, then number, then the raw text. /dev/ttyS2 and /dev/ttyS10 share a stem, so 2 < 10
// decides; /dev/ttyS and /dev/ttyS0 both count as number 0, so the last comparison separates them.
// Only identical names tie, which the removal of doubles after the sort relies on.
bool portOrder(const SerialPortEntry& a, const SerialPortEntry& b) {
    const std::string stemA = stemOf(a.port);
    const std::string stemB = stemOf(b.port);
    if (stemA != stemB) return stemA < stemB;
    const int numberA = serialPortNumber(a.port);
    const int numberB = serialPortNumber(b.port);
    if (numberA != numberB) return numberA < numberB;
    return a.port < b.port;  // byte by byte, a prefix first
}

// Each device link right after the node it leads to, links of one node by name.
void placeLinksBesideTargets(std::vector<SerialPortEntry> links, std::vector<SerialPortEntry>& ports) {
    std::sort(links.begin(), links.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.port < b.port; });
    std::vector<SerialPortEntry> placed;
    for (SerialPortEntry& node : ports) {
        // Copied before the move below, because the links are still compared with this name once
        // the node's own string has been moved from.
        const std::string target = node.port;
        placed.push_back(std::move(node));
        for (const SerialPortEntry& link : links)
            if (link.target == target) placed.push_back(link);
    }
    ports = std::move(placed);
}

platform::SystemPortLister& systemLister() {
    static platform::SystemPortLister lister;
    return lister;
}

}  // namespace

// Both outputs are reset first. Names are normalised on both sides before comparing, so ttyUSB0
// from one list matches /dev/ttyUSB0 from the other.
void serialMergePortLists(const std::vector<std::string>& kernelNames, const std::vector<SerialPortEntry>& linkEntries,
                          std::vector<SerialPortEntry>& merged, int32_t& linkOnlyCount) {
    merged.clear();
    linkOnlyCount = 0;
    for (const std::string& name : kernelNames) merged.push_back({serialNormalizePortName(name), {}, {}, {}});
    for (const SerialPortEntry& entry : linkEntries) {
        const std::string port = serialNormalizePortName(entry.port);
        bool known = false;
        // Runs on after a match, so if the kernel list holds a port twice, both copies get the
        // friendly name and it does not matter which one survives. A node with several links keeps
        // the first name that isn't empty.
        for (SerialPortEntry& listed : merged) {
            if (listed.port != port) continue;
            known = true;
            if (listed.friendlyName.empty()) listed.friendlyName = entry.friendlyName;
        }
        // The new entry joins the list being searched, so a second link to the same node finds it
        // and the port is counted once.
        if (!known) {
            merged.push_back(
                {port, entry.friendlyName, korvessan::trText("设备链接中有该端口，但内核的终端清单里没有"), {}});
            ++linkOnlyCount;
        }
    }
    std::stable_sort(merged.begin(), merged.end(), portOrder);
    // std::unique drops only neighbouring equals, so the sort has to come first.
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.port == b.port; }),
                 merged.end());
}

bool serialScanPorts(SerialPortScan& scan, std::string& error) { return serialScanPorts(systemLister(), scan, error); }

// One readable source is enough for success, even if it lists nothing; an empty list is not an
// error.
bool serialScanPorts(platform::IPortLister& lister, SerialPortScan& scan, std::string& error) {
    scan = SerialPortScan{};
    error.clear();
    std::vector<std::string> kernelNames;
    int code = 0;
    if (lister.kernelTerminals(kernelNames, code)) {
        scan.kernelListed = true;
        kernelNames.erase(std::remove_if(kernelNames.begin(), kernelNames.end(),
                                         [](const std::string& name) { return serialPortNumber(name) < 0; }),
                          kernelNames.end());
    }
    std::vector<platform::NamedTerminal> named;
    std::vector<SerialPortEntry> linkEntries, links;
    if (lister.namedTerminals(named, code)) {
        scan.linksListed = true;
        for (const platform::NamedTerminal& terminal : named) {
            if (serialPortNumber(terminal.device) < 0) continue;
            // Normalised because this string becomes the link's target and is later compared with
            // the merged node names.
            const std::string node = serialNormalizePortName(terminal.device);
            linkEntries.push_back({node, terminal.name, {}, {}});
            // A link outside /dev (a test's tree) could not be opened, so it is not offered.
            if (serialPortNumber(terminal.link) >= 0)
                links.push_back({serialNormalizePortName(terminal.link), {}, {}, node});
        }
    } else {
        scan.note = std::string(korvessan::trText(
                        "无法读取设备链接目录 /dev/serial/by-id（错误码见本行末尾），列表中只有端口名，没有设备名：")) +
                    sysErrorText(code);
    }
    if (!scan.kernelListed && !scan.linksListed) {
        error = korvessan::trText(
            "两条路都问不到串口清单：内核的终端清单（/sys/class/tty）读不到，设备链接目录（/dev/serial/"
            "by-id）也打不开。"
            "这不是「没有设备」，是这台机器上问不出东西来。");
        return false;
    }
    serialMergePortLists(kernelNames, linkEntries, scan.ports, scan.linkOnlyCount);
    // After the merge, since sorting links along with the nodes would pull them away from their
    // targets.
    placeLinksBesideTargets(std::move(links), scan.ports);
    return true;
}

bool serialPortPresent(const std::string& name) { return serialPortPresent(systemLister(), name); }

// A name that is no valid port path is refused before the lister is asked.
bool serialPortPresent(platform::IPortLister& lister, const std::string& name) {
    if (serialPortNumber(name) < 0) return false;
    return lister.isCharacterDevice(serialNormalizePortName(name));
}

SerialOpenCheck serialCheckPortOpens(const SerialSettings& settings) {
    return serialCheckPortOpens(platform::systemSerial(), settings);
}

// The inner scope destroys the source before the clock is read again, so the time covers open,
// close and teardown.
SerialOpenCheck serialCheckPortOpens(platform::ISerialSystem& system, const SerialSettings& settings) {
    SerialOpenCheck check;
    const auto start = std::chrono::steady_clock::now();
    {
        SerialSource source(system);
        source.configure(settings);
        check.ok = source.open(check.message);
        source.close();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    check.elapsedMs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000.0;
    return check;
}

// Every early return leaves valid false while fits keeps its default of true, so callers must look
// at valid first. With 8N1 a byte takes 1 + 8 + 1 = 10 bits, so 115200 baud carries 11520 bytes
// per second: 100 frames of 100 bytes need 10000 and fit, 100 frames of 120 bytes need 12000 and
// do not.
SerialRateCheck serialCheckRate(uint32_t frameBytes, double framesPerSecond, const SerialSettings& settings) {
    SerialRateCheck check;
    if (settings.dataBits < 5 || settings.dataBits > 8) return check;
    double bitsPerByte = settings.dataBits + 1.0;  // start bit
    if (settings.parity > 4) return check;
    if (settings.parity != 0) bitsPerByte += 1.0;
    switch (settings.stopBits) {
        case 0:
            bitsPerByte += 1.0;
            break;
        case 1:
            bitsPerByte += 1.5;
            break;
        case 2:
            bitsPerByte += 2.0;
            break;
        default:
            return check;
    }
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (frameBytes == 0 || !(framesPerSecond > 0) || settings.baud == 0) return check;
    check.valid = true;
    check.bitsPerByte = bitsPerByte;
    check.neededBytesPerSecond = frameBytes * framesPerSecond;
    check.capacityBytesPerSecond = settings.baud / bitsPerByte;
    check.fits = check.capacityBytesPerSecond >= check.neededBytesPerSecond;
    return check;
}

}  // namespace dsp
