/*
 * Drives serial devices through pseudo-terminal pairs: the slave side is opened as the port, and
 * the test plays the remote end on the master side. One group checks how line settings become
 * termios flags, first in memory and then on a terminal. Another checks reading, writing,
 * time-outs and hang-up. The rest covers which paths may be opened and how errno values map to
 * faults. A device holds its terminal exclusively, so it must be destroyed before the same path
 * can be opened again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SerialDevice.h"
#include "platform/SerialTermios.h"
#include "tests/support/PtyPair.h"

namespace {

using platform::Parity;
using platform::RtsMode;
using platform::SerialFault;

// The settings the terminal holds, read on the master side of the pair.
termios2 settingsOf(const kvtest::PtyPair& pty) {
    // Zeroed first, so a failed ioctl leaves a rate of 0, which matches none of the expected
    // rates.
    termios2 tio{};
    ioctl(pty.master(), TCGETS2, &tio);
    return tio;
}

std::unique_ptr<platform::ISerialDevice> openSlave(const kvtest::PtyPair& pty) {
    // The error is dropped here; callers see a failure as a null pointer.
    platform::SerialError error;
    return platform::systemSerial().open(pty.slavePath(), error);
}

// The slave opened with the default line settings.
std::unique_ptr<platform::ISerialDevice> openRaw(const kvtest::PtyPair& pty) {
    // A device that opens but refuses the settings is given up, so callers have only one null
    // check to make.
    auto device = openSlave(pty);
    platform::SerialError error;
    if (device && !device->applyLine({}, error)) device.reset();
    return device;
}

// One line setting with the flags it must produce, used for both the composed structure and the
// live terminal.
struct LineCase {
    platform::SerialLine line;
    tcflag_t size;
    tcflag_t parity;  // PARENB | PARODD | CMSPAR as expected
};

// CMSPAR turns parity into a fixed bit, and PARODD then selects its value: mark is PARENB, PARODD
// and CMSPAR together, space is the same without PARODD. The rate 250000 has no B constant of its
// own, so it works only through the free-rate interface.
const LineCase kLineCases[] = {
    {{9600, 8, Parity::None, false, false, true, RtsMode::On}, CS8, 0},
    {{250000, 7, Parity::Even, true, false, true, RtsMode::On}, CS7, PARENB},
    {{115200, 5, Parity::Odd, false, true, false, RtsMode::Off}, CS5, PARENB | PARODD},
    {{57600, 6, Parity::Mark, false, false, true, RtsMode::Handshake}, CS6, PARENB | PARODD | CMSPAR},
    {{1200, 8, Parity::Space, true, false, true, RtsMode::On}, CS8, PARENB | CMSPAR},
};

TEST(SerialDevice, ComposesRawTermiosFromTheLine) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.line.baud);
        termios2 tio{};
        // A cooked terminal with every setting the line must override.
        tio.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | INLCR | IGNCR | BRKINT;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
        tio.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | B9600;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 5;
        platform::makeRawTermios(tio, c.line);
        // The structure starts with CS8. CS5 is zero, so in the 5-bit row a size that was merely
        // OR-ed in would leave 8 bits in force.
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        // Input parity checking goes with parity: it is on in the four rows that use it and off in
        // the first.
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.parity != 0);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.line.twoStopBits);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.line.rts == RtsMode::Handshake);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.line.xonXoff ? IXON | IXOFF : 0u);
        // BOTHER tells the kernel to take the rate from c_ispeed and c_ospeed instead of from a B
        // constant.
        EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
        EXPECT_EQ(tio.c_ospeed, c.line.baud);
        EXPECT_EQ(tio.c_ispeed, c.line.baud);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
        // CLOCAL makes the terminal ignore the carrier line, and CREAD turns the receiver on.
        EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
        EXPECT_NE(tio.c_cflag & CREAD, 0u);
        // With both at zero a read returns at once with whatever has arrived, so waiting is left
        // to the time-out given to the device's read.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialDevice, TheTerminalTakesTheLine) {
    // A pseudo-terminal keeps rate, stop bits and flow control (it forces 8 data bits without parity).
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.line.baud);
        // A fresh pair for each row, so no setting is left over from the row before.
        kvtest::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        auto device = openSlave(pty);
        ASSERT_TRUE(device);
        platform::SerialError error;
        ASSERT_TRUE(device->applyLine(c.line, error));  // no modem lines to set, which is no failure
        const termios2 tio = settingsOf(pty);
        EXPECT_EQ(tio.c_ospeed, c.line.baud);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.line.twoStopBits);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.line.rts == RtsMode::Handshake);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    }
}

TEST(SerialDevice, CarriesBytesBothWaysAndReportsTheHangUp) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto device = openRaw(pty);
    ASSERT_TRUE(device);
    platform::SerialError error;

    uint8_t buffer[16];
    // Starts at a wrong value to show that read sets the count even when nothing came. A time-out
    // is a success with zero bytes, not an error.
    uint32_t got = 99;
    EXPECT_TRUE(device->read(buffer, sizeof buffer, got, 1, error));  // nothing there yet
    EXPECT_EQ(got, 0u);

    // A cooked terminal would turn 0x0D into a newline, take 0x03 as an interrupt and 0x7F as
    // erase.
    const uint8_t in[] = {0x5A, 0x0D, 0x0A, 0x00, 0x03, 0x7F};  // raw: no line-ending or control handling
    ASSERT_TRUE(pty.send(in, sizeof in));
    ASSERT_TRUE(device->read(buffer, sizeof buffer, got, 500, error));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), std::vector<uint8_t>(in, in + sizeof in));

    const uint8_t out[] = {'\n', 'o', 'k', '\r'};
    uint32_t written = 0;
    ASSERT_TRUE(device->write(out, sizeof out, written, 500, error));
    EXPECT_EQ(written, sizeof out);
    // With output processing on, the newline would arrive as a carriage return and a newline.
    EXPECT_EQ(pty.receive(sizeof out), std::vector<uint8_t>(out, out + sizeof out));

    // From here the calls return false with Lost, unlike the quiet time-out above, which returned
    // true.
    pty.closeMaster();
    EXPECT_FALSE(device->read(buffer, sizeof buffer, got, 100, error));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(error.fault, SerialFault::Lost);
    // Cleared so that the fault checked below must come from the write and not from the read
    // before it.
    error = {};
    EXPECT_FALSE(device->write(out, sizeof out, written, 100, error));
    EXPECT_EQ(error.fault, SerialFault::Lost);
}

TEST(SerialDevice, WriteStopsAtTheTimeOutWhenNobodyDrains) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto device = openRaw(pty);
    ASSERT_TRUE(device);
    platform::SerialError error;
    // One mebibyte is far more than a pseudo-terminal buffers, so the write has to stall while
    // nobody reads from the master.
    const std::vector<uint8_t> lots(1 << 20, 0x55);
    uint32_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    // Running out of time is not a failure: the call returns true, and written tells how much was
    // taken.
    EXPECT_TRUE(device->write(lots.data(), static_cast<uint32_t>(lots.size()), written, 100, error));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(written, lots.size());
    // Slightly below the time-out of 100 ms, to allow for rounding in timers.
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST(SerialDevice, OpenSortsFailures) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Must stay alive through the loop, since the first case depends on the terminal being held.
    auto holder = openSlave(pty);
    ASSERT_TRUE(holder);

    const struct {
        std::string path;
        SerialFault fault;
    } cases[] = {
        {pty.slavePath(), SerialFault::Busy},  // exclusive: even root's second open is refused
        {"/dev/null", SerialFault::NotTerminal},
        {"/dev/ttyKV-no-such-port", SerialFault::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::SerialError error;
        EXPECT_FALSE(platform::systemSerial().open(c.path, error));
        EXPECT_EQ(error.fault, c.fault);
    }
    holder.reset();
    EXPECT_TRUE(openSlave(pty));  // released with the device
}

// Watches a file for being opened by anyone.
class OpenWatch {
public:
    // Non-blocking, so that opened() returns at once when there is no event instead of waiting for
    // one.
    explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Only opens after this call are reported. An empty path fails to add a watch and leaves
        // the object without events.
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Reading takes the events out of the queue, so a second call reports only what happened in
    // between.
    bool opened() const {
        char events[4096];
        return fd_ >= 0 && ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// Only a kernel terminal or a pseudo-terminal slave under /dev is opened; a name that leads to
// anything else, through a link too, is refused before the node is ever opened.
TEST(SerialDevice, OnlyTerminalsUnderDevAreOpened) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string tag = std::to_string(::getpid());
    // /dev/shm lies under /dev but holds ordinary files, so a path can begin with /dev and still
    // not name a device. The process id keeps concurrent runs apart.
    const std::string plain = "/dev/shm/kv-serial-plain-" + tag, outside = "/tmp/kv-serial-outside-" + tag;
    const std::string toOutside = "/dev/shm/kv-serial-out-" + tag, toPty = "/dev/shm/kv-serial-pty-" + tag;
    for (const std::string& file : {plain, outside})
        ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_EQ(::symlink(outside.c_str(), toOutside.c_str()), 0);
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), toPty.c_str()), 0);
    // Gives an entry under /dev/fd that leads to the file in /tmp. It is opened before any watch
    // exists, so it does not count as an open by the device code.
    const int held = ::open(outside.c_str(), O_RDONLY | O_CLOEXEC);

    const struct {
        std::string path, watched;
        bool opens;
        SerialFault fault;
    } cases[] = {
        {plain, plain, false, SerialFault::NotTerminal},        // not a device
        {toOutside, outside, false, SerialFault::NotTerminal},  // a link that leads out of /dev
        {"/dev/fd/" + std::to_string(held), outside, false, SerialFault::NotTerminal},
        {"/dev/null", "", false, SerialFault::NotTerminal},  // a device, not a terminal
        {"/dev/shm/kv-serial-missing-" + tag, "", false, SerialFault::Absent},
        {toPty, "", true, SerialFault::None},  // a link to a terminal opens the terminal
        {pty.slavePath(), "", true, SerialFault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Created before the open, or an open of the watched file would go unseen.
        const OpenWatch watch(c.watched);
        platform::SerialError error;
        // The returned device is a temporary and is released at the end of this statement. The
        // last two rows open the same terminal, so keeping it would make the second one busy.
        EXPECT_EQ(bool(platform::systemSerial().open(c.path, error)), c.opens);
        EXPECT_EQ(error.fault, c.fault);
        if (!c.watched.empty()) {
            EXPECT_FALSE(watch.opened());
        }
    }
    ::close(held);
    // unlink removes a link itself and not what it points to, so the order does not matter.
    for (const std::string& file : {plain, outside, toOutside, toPty}) ::unlink(file.c_str());
}

TEST(SerialDevice, ErrorNumbersSortIntoFaults) {
    // Several codes share one fault: ENOENT, ENODEV and ENXIO all mean that the port is absent.
    // EACCES has no group of its own and becomes Other, so the number is kept beside the fault to
    // tell such cases apart.
    const struct {
        int code;
        SerialFault fault;
    } cases[] = {
        {0, SerialFault::None},
        {EBUSY, SerialFault::Busy},
        {ENOENT, SerialFault::Absent},
        {ENODEV, SerialFault::Absent},
        {ENXIO, SerialFault::Absent},
        {EIO, SerialFault::Lost},
        {ENOTTY, SerialFault::NotTerminal},
        {EACCES, SerialFault::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::serialErrorFromCode(c.code).fault, c.fault) << c.code;
        EXPECT_EQ(platform::serialErrorFromCode(c.code).code, c.code);
    }
}

}  // namespace
