/*
 * Checks how serial ports are listed, looked up and tried out before a run. A scan joins the
 * kernel's terminals with the names found through device links, gets by without the links, and
 * fails when neither source can be read. The presence check asks about a single node, the test
 * open takes a port and lets it go again, and the rate check is plain arithmetic on frame size and
 * line settings. ListedPorts supplies fixed answers where exact lists matter; a pseudo-terminal
 * pair stands for a real port elsewhere.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "dsp/sources/SerialPortList.h"
#include "platform/TtyList.h"
#include "tests/support/PtyPair.h"

namespace {

// Expected on a port that only the device links know; the text is compared byte for byte.
const char kLinkOnlyNote[] = "设备链接中有该端口，但内核的终端清单里没有";

// Keeps the order and any repeats, so one comparison of the result checks sorting, count and
// duplicates together.
std::vector<std::string> portsOf(const std::vector<dsp::SerialPortEntry>& entries) {
    std::vector<std::string> ports;
    for (const auto& entry : entries) ports.push_back(entry.port);
    return ports;
}

TEST(SerialPortList, MergeSortsByNameThenNumberAndKeepsEachPortOnce) {
    std::vector<dsp::SerialPortEntry> merged;
    // Starts at a value no count can have, so a merge that leaves it alone is noticed.
    int32_t count = -1;
    // "ttyS2" and "/dev/ttyS2" are one port once the prefix is added. Numbers sort as numbers, so
    // ttyS10 comes after ttyS2, where a comparison by bytes would put it before.
    dsp::serialMergePortLists(
        {"/dev/ttyUSB10", "ttyS2", "/dev/ttyUSB2", "/dev/ttyS10", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyACM0"},
        {{"/dev/ttyUSB2", "usb-Maker_Board_A-if00-port0", "", ""},
         {"/dev/ttyUSB2", "second name", "", ""},
         {"/dev/ttyUSB7", "usb-Gone_Adapter-if00-port0", "", ""},
         {"ttyUSB7", "again", "", ""}},
        merged, count);
    EXPECT_EQ(portsOf(merged), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10",
                                                         "/dev/ttyUSB2", "/dev/ttyUSB7", "/dev/ttyUSB10"}));
    EXPECT_EQ(count, 1);                                                // ttyUSB7: only the links know it, counted once
    EXPECT_EQ(merged[4].friendlyName, "usb-Maker_Board_A-if00-port0");  // the first name given stays
    EXPECT_EQ(merged[4].note, "");
    EXPECT_EQ(merged[5].friendlyName, "usb-Gone_Adapter-if00-port0");
    EXPECT_EQ(merged[5].note, kLinkOnlyNote);
    EXPECT_EQ(merged[1].friendlyName, "");

    // merged still holds the seven ports of the first call; finding just two afterwards shows that
    // the contents are replaced and not added to.
    dsp::serialMergePortLists({"/dev/ttyS01", "/dev/ttyS1"}, {}, merged, count);
    EXPECT_EQ(portsOf(merged), (std::vector<std::string>{"/dev/ttyS01", "/dev/ttyS1"}));  // same number: bytes
}

// A lister answering from fixed lists, or failing with a given error number.
struct ListedPorts : platform::IPortLister {
    bool kernelTerminals(std::vector<std::string>& devices, int& code) override {
        // The list is handed over even when an error is reported, so a scan has to go by the
        // return value and not by what the list contains.
        devices = kernel;
        code = kernelError;
        return kernelError == 0;
    }
    bool namedTerminals(std::vector<platform::NamedTerminal>& terminals, int& code) override {
        terminals = named;
        code = linkError;
        return linkError == 0;
    }
    bool isCharacterDevice(const std::string& path) override {
        // Keeps every path asked about, which lets a test see which names got this far and in what
        // form.
        queried.push_back(path);
        return path == present;
    }
    std::vector<std::string> kernel;
    std::vector<platform::NamedTerminal> named;
    int kernelError = 0;
    int linkError = 0;
    std::string present;
    std::vector<std::string> queried;
};

// Each device link is offered beside the node it leads to: its name stays when the adapter comes back
// under another node.
TEST(SerialPortList, ScanMergesBothSourcesAndOffersEachLinkBesideItsNode) {
    const std::string byId = "/dev/serial/by-id/";
    ListedPorts lister;
    lister.kernel = {"/dev/ttyUSB0", "/dev/ttyS0"};
    // Each entry holds the node, the display name and the path of the link. Two links lead to
    // ttyUSB0, one leads to a node the kernel list lacks, and the last has its own path outside
    // /dev.
    lister.named = {{"/dev/ttyUSB0", "usb-Maker_Board_1234-if00-port0", byId + "usb-Maker_Board_1234-if00-port0"},
                    {"/dev/ttyACM3", "usb-Probe-if00", byId + "usb-Probe-if00"},
                    {"/dev/ttyUSB0", "usb-Maker_Board_1234-if00", byId + "usb-Maker_Board_1234-if00"},
                    {"/dev/ttyUSB0", "outside", "/tmp/outside"}};
    dsp::SerialPortScan scan;
    // Filled beforehand to show that a successful scan clears the text.
    std::string error = "stale";
    ASSERT_TRUE(dsp::serialScanPorts(lister, scan, error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(scan.kernelListed);
    EXPECT_TRUE(scan.linksListed);
    EXPECT_EQ(scan.note, "");
    // Entries are grouped by node, each node followed by its links. Sorting by path alone would
    // put all of /dev/serial before /dev/tty. Within ttyUSB0 the links are sorted by name, though
    // they were given the other way round.
    EXPECT_EQ(portsOf(scan.ports),
              (std::vector<std::string>{"/dev/ttyACM3", byId + "usb-Probe-if00", "/dev/ttyS0", "/dev/ttyUSB0",
                                        byId + "usb-Maker_Board_1234-if00", byId + "usb-Maker_Board_1234-if00-port0"}))
        << "a link that leads outside /dev cannot be opened and is not offered";
    // The node itself takes its name from the first link given and has no target; an entry for a
    // link names its node as the target.
    EXPECT_EQ(scan.ports[3].friendlyName, "usb-Maker_Board_1234-if00-port0");
    EXPECT_EQ(scan.ports[3].target, "");
    EXPECT_EQ(scan.ports[5].target, "/dev/ttyUSB0");
    EXPECT_EQ(scan.ports[1].target, "/dev/ttyACM3");
    EXPECT_EQ(scan.ports[0].note, kLinkOnlyNote);
    // ttyACM3 appears twice, as node and as link, but counts as one port.
    EXPECT_EQ(scan.linkOnlyCount, 1);
    EXPECT_EQ(dsp::serialPortNumber(scan.ports[5].port), 0) << "a link is a valid port name";
}

TEST(SerialPortList, ScanFailures) {
    // Only the links fail here. The scan still succeeds with bare port names, and the reason goes
    // into scan.note instead of error.
    ListedPorts linksBroken;
    linksBroken.kernel = {"/dev/ttyS0"};
    linksBroken.linkError = EACCES;
    dsp::SerialPortScan scan;
    std::string error;
    ASSERT_TRUE(dsp::serialScanPorts(linksBroken, scan, error));
    EXPECT_FALSE(scan.linksListed);
    EXPECT_EQ(
        scan.note,
        "无法读取设备链接目录 /dev/serial/by-id（错误码见本行末尾），列表中只有端口名，没有设备名：Permission denied");
    EXPECT_EQ(portsOf(scan.ports), std::vector<std::string>{"/dev/ttyS0"});

    ListedPorts nothing;
    nothing.kernelError = ENOENT;
    nothing.linkError = EACCES;
    // A port is supplied although the query fails, and scan still holds one from the call before;
    // neither may survive in the result.
    nothing.kernel = {"/dev/ttyS0"};
    EXPECT_FALSE(dsp::serialScanPorts(nothing, scan, error));
    EXPECT_EQ(
        error,
        "两条路都问不到串口清单：内核的终端清单（/sys/class/tty）读不到，设备链接目录（/dev/serial/by-id）也打不开。"
        "这不是「没有设备」，是这台机器上问不出东西来。");
    EXPECT_TRUE(scan.ports.empty());

    // Both sources answer without an error, only with empty lists.
    ListedPorts empty;
    ASSERT_TRUE(dsp::serialScanPorts(empty, scan, error));  // nothing attached is no failure
    EXPECT_TRUE(scan.ports.empty());
}

TEST(SerialPortList, ScanOfThisMachinesTreeWithAPseudoTerminal) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    namespace fs = std::filesystem;
    // The process number keeps test runs that overlap apart, and remove_all clears what an earlier
    // process with the same number may have left.
    const fs::path root = fs::temp_directory_path() / ("kv-scan-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "by-id");
    // Stays empty, so the pseudo-terminal can be found through its link only.
    fs::create_directories(root / "class");
    fs::create_symlink(pty.slavePath(), root / "by-id" / "usb-Maker_Board_1234-if00-port0");
    // The directory of kernel terminals comes first, the one with the links second.
    platform::SystemPortLister lister((root / "class").string(), (root / "by-id").string());
    dsp::SerialPortScan scan;
    std::string error;
    ASSERT_TRUE(dsp::serialScanPorts(lister, scan, error)) << error;
    // The link leads to a node under /dev, so that node is listed; the link itself lies in the
    // temporary directory and is not offered.
    ASSERT_EQ(scan.ports.size(), 1u) << "the tree's link is outside /dev";
    EXPECT_EQ(scan.ports[0].port, pty.slavePath());
    EXPECT_EQ(scan.ports[0].friendlyName, "usb-Maker_Board_1234-if00-port0");
    fs::remove_all(root);

    std::string systemError;
    EXPECT_TRUE(dsp::serialScanPorts(scan, systemError)) << systemError;  // whatever this machine has
}

TEST(SerialPortList, PresenceLooksAtTheNodeOnly) {
    ListedPorts lister;
    lister.present = "/dev/ttyUSB0";
    // The blank is trimmed and /dev/ added before the lister is asked, as the recorded queries
    // below confirm.
    EXPECT_TRUE(dsp::serialPortPresent(lister, " ttyUSB0"));
    EXPECT_FALSE(dsp::serialPortPresent(lister, "/dev/ttyUSB1"));
    for (const char* invalid : {"", "/tmp/ttyUSB0", "/dev/../ttyUSB0", "  "})
        EXPECT_FALSE(dsp::serialPortPresent(lister, invalid)) << invalid;
    EXPECT_EQ(lister.queried, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));  // invalid names ask nothing

    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_TRUE(dsp::serialPortPresent(pty.slavePath()));
    EXPECT_FALSE(dsp::serialPortPresent("/dev/ttyKV-no-such-port"));
}

TEST(SerialPortList, TestOpenReleasesThePort) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    dsp::SerialSettings settings;
    settings.port = pty.slavePath();
    // Nobody holds the port yet, so this open succeeds and must release the port before returning.
    const dsp::SerialOpenCheck first = dsp::serialCheckPortOpens(settings);
    EXPECT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.message, "");
    EXPECT_GT(first.elapsedMs, 0.0);

    dsp::SerialSource holder;
    holder.configure(settings);
    std::string error;
    ASSERT_TRUE(holder.open(error)) << error;  // the test open let it go
    // holder has the port open exclusively by now, so the same check that passed before has to
    // report it as busy. The elapsed time is filled in on failure too.
    const dsp::SerialOpenCheck busy = dsp::serialCheckPortOpens(settings);
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(
        busy.message,
        pty.slavePath() +
            " 被其他程序占用（拒绝访问）：请先关闭占用该端口的程序（厂商上位机、串口调试助手等），再按「开始」。");
    EXPECT_GT(busy.elapsedMs, 0.0);
}

TEST(SerialPortList, RateCheck) {
    // Capacity is baud divided by the bits per character: one start bit, the data bits, a parity
    // bit if used, and the stop bits. 8N1 takes 10 bits, so 115200 / 10 = 11520 bytes per second;
    // 7 data bits with parity and 2 stop bits take 11; stop code 1 means 1.5 stop bits and gives
    // 10.5. The need is frame size times frame rate, 20 * 1000 = 20000.
    const struct {
        uint32_t frameBytes;
        double framesPerSecond;
        uint32_t baud;
        uint8_t dataBits, parity, stopBits;
        // Bad input gives valid = false but fits = true, with both rates 0, so fits means
        // something only once valid has been looked at.
        bool valid, fits;
        double needed, capacity;
    } cases[] = {
        {20, 1000, 115200, 8, 0, 0, true, false, 20000, 11520},
        {20, 1000, 115200, 7, 2, 2, true, false, 20000, 115200.0 / 11},
        {10, 100, 115200, 8, 0, 1, true, true, 1000, 115200.0 / 10.5},
        {20, 1000, 115200, 9, 0, 0, false, true, 0, 0},
        {20, 1000, 115200, 8, 5, 0, false, true, 0, 0},
        {20, 1000, 115200, 8, 0, 3, false, true, 0, 0},
        {0, 1000, 115200, 8, 0, 0, false, true, 0, 0},
        {20, 0, 115200, 8, 0, 0, false, true, 0, 0},
        {20, 1000, 0, 8, 0, 0, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        dsp::SerialSettings settings;
        settings.baud = c.baud;
        settings.dataBits = c.dataBits;
        settings.parity = c.parity;
        settings.stopBits = c.stopBits;
        const dsp::SerialRateCheck check = dsp::serialCheckRate(c.frameBytes, c.framesPerSecond, settings);
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.fits, c.fits);
        EXPECT_DOUBLE_EQ(check.neededBytesPerSecond, c.needed);
        EXPECT_DOUBLE_EQ(check.capacityBytesPerSecond, c.capacity);
    }
}

}  // namespace
