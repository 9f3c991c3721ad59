/*
 * Checks SerialSource, which turns a port name and line settings into an open device that can be
 * read and written. A name is normalised and validated first, and settings that cannot work are
 * refused before any port is opened; open then applies the line settings and purges if asked to.
 * configure only stores settings for the next open. Pseudo-terminal pairs carry real bytes, a busy
 * port and a hang-up, while RecordingSystem is used where the settings passed down must be seen.
 */
#include <gtest/gtest.h>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/SerialPort.h"
#include "platform/SerialDevice.h"
#include "tests/support/Frames.h"
#include "tests/support/PtyPair.h"

namespace {

using dsp::SerialSource;

// The port is quoted as it was typed: "ttyKV-no-such-port" appears without the /dev/ prefix that
// is added for opening.
std::string absentMessage(const std::string& port) {
    return "无法打开 " + port +
           "：该端口当前不存在。USB "
           "转串口设备重插后端口号常会变化，按「获取端口」查看新端口号；驱动未正确安装也会出现该错误。";
}

// The brackets around the name keep one made of blanks visible in the text.
std::string invalidMessage(const std::string& port) {
    return "端口名「" + port +
           "」不是有效的串口名：应为 /dev 下的终端设备（/dev/ttyUSB0、/dev/ttyACM0、/dev/ttyS0）。/dev/ "
           "前缀可有可无，程序会自动补全。";
}

// Everything but the port stays at its default, which the detail line shows as 115200 8N1 without
// flow control.
SerialSource::Config portConfig(const std::string& port) {
    SerialSource::Config config;
    config.port = port;
    return config;
}

TEST(SerialPortName, NormalisesAndValidates) {
    const struct {
        const char* name;
        // Normalising trims the ends and puts /dev/ before a name that does not start with a
        // slash. It passes no judgement: /tmp/ttyUSB0 comes back unchanged and is turned down only
        // by the number.
        const char* normalised;
        // The digits at the end read as a decimal number, so ttyS007 gives 7, and a valid name
        // without digits gives 0. -1 means the name is not valid, which includes numbers above
        // 65535.
        int number;
    } cases[] = {
        {" /dev/ttyUSB0\t", "/dev/ttyUSB0", 0},
        {"ttyUSB12", "/dev/ttyUSB12", 12},
        {"ttyS007", "/dev/ttyS007", 7},
        {"/dev/pts/3", "/dev/pts/3", 3},
        {"ttyACM65535", "/dev/ttyACM65535", 65535},
        {"/dev/ttyprintk", "/dev/ttyprintk", 0},
        {"ttyACM65536", "/dev/ttyACM65536", -1},
        {"   ", "", -1},
        {"", "", -1},
        {"/dev/", "/dev/", -1},
        {"/tmp/ttyUSB0", "/tmp/ttyUSB0", -1},
        {"/dev/../etc/passwd", "/dev/../etc/passwd", -1},
        {"/dev/./ttyS0", "/dev/./ttyS0", -1},
        {"/dev//ttyS0", "/dev//ttyS0", -1},
        {"tty USB0", "/dev/tty USB0", -1},
        {"/dev/ttyS0\n", "/dev/ttyS0\n", -1},  // only blanks and tabs are trimmed
        {"COM5", "/dev/COM5", 5},              // a node of that name would do; opening shows whether it exists
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dsp::serialNormalizePortName(c.name), c.normalised) << c.name;
        // Takes the name as typed, so the number lookup has to normalise for itself: "ttyUSB12"
        // counts as valid without its prefix.
        EXPECT_EQ(dsp::serialPortNumber(c.name), c.number) << c.name;
    }
}

TEST(SerialPortName, DetailLine) {
    const struct {
        // These are codes, not amounts: stop codes 0, 1 and 2 print as 1, 1.5 and 2, and parity 0,
        // 2, 3 and 4 print as N, E, M and S. Unknown parity and stop codes print "?", an unknown
        // flow code reads as no flow control, and the data bits are printed as they are.
        uint8_t dataBits, parity, stopBits, flow;
        const char* expected;
    } cases[] = {
        {8, 0, 0, 0, "/dev/ttyUSB0 · 115200 8N1 · 无流控"},     {7, 2, 2, 1, "/dev/ttyUSB0 · 115200 7E2 · RTS/CTS"},
        {5, 3, 1, 2, "/dev/ttyUSB0 · 115200 5M1.5 · Xon/Xoff"}, {6, 4, 0, 7, "/dev/ttyUSB0 · 115200 6S1 · 无流控"},
        {9, 5, 3, 0, "/dev/ttyUSB0 · 115200 9?? · 无流控"},
    };
    for (const auto& c : cases) {
        dsp::SerialSettings settings;
        settings.port = "/dev/ttyUSB0";
        settings.dataBits = c.dataBits;
        settings.parity = c.parity;
        settings.stopBits = c.stopBits;
        settings.flow = c.flow;
        EXPECT_EQ(dsp::serialDetailLine(settings), c.expected);
    }
}

TEST(SerialPortName, SystemErrorTexts) {
    EXPECT_EQ(dsp::sysErrorText(ENOENT), "No such file or directory");
    // A number the system does not know must still give some text, so that no message ends in
    // nothing.
    EXPECT_FALSE(dsp::sysErrorText(99999).empty());
}

TEST(SerialSource, RefusesBadSettingsBeforeTouchingTheSystem) {
    // An empty name gets a hint to choose a port, while a name of blanks is refused as invalid.
    // The last case has a good name but asks for 1.5 stop bits, which Linux cannot set.
    const struct {
        std::string port;
        uint8_t stopBits;
        std::string message;
    } cases[] = {
        {"", 0, "还没选串口：到波形显示页侧边栏的「运行控制」里点「获取端口」，再从列表中选择，或输入设备路径。"},
        {"  ", 0, invalidMessage("  ")},
        {"/tmp/ttyUSB0", 0, invalidMessage("/tmp/ttyUSB0")},
        {"/dev/../ttyS0", 0, invalidMessage("/dev/../ttyS0")},
        {"ttyUSB0", 1, "设串口参数失败（ttyUSB0）：Linux 没有 1.5 个停止位的设置，请改用 1 或 2 个停止位"},
    };
    for (const auto& c : cases) {
        SerialSource source;
        SerialSource::Config config = portConfig(c.port);
        config.stopBits = c.stopBits;
        source.configure(config);
        std::string error;
        EXPECT_FALSE(source.open(error)) << c.port;
        EXPECT_EQ(error, c.message);
        // The detail line stays empty as long as no open has succeeded.
        EXPECT_EQ(source.deviceDetail(), "");
    }
}

TEST(SerialSource, OpenFailuresOfThePort) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Has to stay open through the loop below: the first case expects the port to be busy, which
    // depends on this source holding it.
    SerialSource holder;
    holder.configure(portConfig(pty.slavePath()));
    std::string error;
    ASSERT_TRUE(holder.open(error)) << error;

    const struct {
        std::string port;
        std::string message;
    } cases[] = {
        {pty.slavePath(),
         pty.slavePath() +
             " 被其他程序占用（拒绝访问）：请先关闭占用该端口的程序（厂商上位机、串口调试助手等），再按「开始」。"},
        {"ttyKV-no-such-port", absentMessage("ttyKV-no-such-port")},
        {"/dev/null", invalidMessage("/dev/null")},  // a character device, but no terminal
    };
    for (const auto& c : cases) {
        SerialSource source;
        source.configure(portConfig(c.port));
        EXPECT_FALSE(source.open(error));
        EXPECT_EQ(error, c.message);
        uint8_t byte = 0;
        // Starts at a non-zero value, because a failing read must still set the count to 0.
        uint32_t got = 7;
        EXPECT_FALSE(source.read(&byte, 1, got, 1));  // stays closed
        EXPECT_EQ(got, 0u);
    }
}

TEST(SerialSource, StreamsFramesAndSendsAtTheConfiguredSettings) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialSource source;
    // substr(5) cuts off "/dev/". With the blanks added, the source must both trim the name and
    // restore the prefix to reach the device.
    SerialSource::Config config = portConfig("  " + pty.slavePath().substr(5) + " ");  // "pts/N" without /dev/
    config.baud = 921600;
    // Code 2 stands for two stop bits, hence 8N2 in the detail line.
    config.stopBits = 2;
    source.configure(config);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    // The detail shows the port as configured, blanks included, not the normalised path that was
    // opened.
    EXPECT_EQ(source.deviceDetail(), config.port + " · 921600 8N2 · 无流控");
    EXPECT_STREQ(source.typeName(), "通用串口");
    EXPECT_EQ(source.maxReadChunkBytes(), 65536u);

    const std::vector<uint8_t> frames = kvtest::makeFrames(200, 37);  // odd size: frames straddle reads
    for (size_t at = 0; at < frames.size(); at += 1000)
        ASSERT_TRUE(pty.send(frames.data() + at, std::min<size_t>(1000, frames.size() - at)));
    std::vector<uint8_t> got;
    uint8_t buffer[777];
    // A read may succeed with only part of the data or none, so the bytes are collected until all
    // have arrived. 500 tries of 20 ms limit the wait to about 10 s if some never come.
    for (int tries = 0; got.size() < frames.size() && tries < 500; ++tries) {
        uint32_t n = 0;
        ASSERT_TRUE(source.read(buffer, sizeof buffer, n, 20));
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, frames);

    // Holds a carriage return, a line feed, 0x00 and 0xFF, bytes that a terminal not in raw mode
    // may translate or act on; they have to arrive unchanged.
    const std::vector<uint8_t> command = {'r', 'a', 't', 'e', ' ', '5', '\r', '\n', 0x00, 0xFF};
    const dsp::WriteResult sent = source.write(command.data(), static_cast<uint32_t>(command.size()));
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.written, command.size());
    EXPECT_EQ(sent.message, "");
    EXPECT_EQ(pty.receive(command.size()), command);
    EXPECT_EQ(source.producedBytes(), frames.size() + command.size());  // reads and writes both count
}

TEST(SerialSource, ThePortDisappearingMidRun) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialSource source;
    source.configure(portConfig(pty.slavePath()));
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    const uint8_t frame[] = {0x5A, 0x5A, 0x5A, 0x5A, 1, 2};
    ASSERT_TRUE(pty.send(frame, sizeof frame));
    uint8_t buffer[64];
    uint32_t got = 0;
    // One good read first proves that the connection works, so the failures below can only come
    // from the hang-up.
    ASSERT_TRUE(source.read(buffer, sizeof buffer, got, 200));
    EXPECT_EQ(got, sizeof frame);

    // Closing the master end hangs up the slave, which is how a pseudo-terminal can play an
    // unplugged device.
    pty.closeMaster();
    // Noticed by a read or by a write, the hang-up is told alike.
    const std::string lost =
        pty.slavePath() + " 在采集过程中断开（设备丢失或线缆被拔）。检查线缆后按「开始」即可重试。";
    // read itself only returns false; the reason has to be fetched from readFailure.
    EXPECT_FALSE(source.read(buffer, sizeof buffer, got, 20));
    EXPECT_EQ(source.readFailure(), lost);
    const dsp::WriteResult sent = source.write(frame, sizeof frame);
    EXPECT_FALSE(sent.ok);
    // fatal tells the caller that the connection is gone, not just that this one write failed.
    EXPECT_TRUE(sent.fatal);
    EXPECT_EQ(sent.message, lost);
}

TEST(SerialSource, ReadAndWriteEdges) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialSource source;
    source.configure(portConfig(pty.slavePath()));

    const uint8_t byte = 1;
    // Writing before open is fatal: there is no device that a second try could reach.
    dsp::WriteResult closed = source.write(&byte, 1);
    EXPECT_TRUE(closed.fatal);
    EXPECT_EQ(closed.message, "串口还没打开：先按「开始」再发送");

    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    dsp::WriteResult empty = source.write(&byte, 0);
    // Sending nothing is refused but is not fatal, and the port stays usable, as the reads below
    // show.
    EXPECT_FALSE(empty.ok);
    EXPECT_FALSE(empty.fatal);
    EXPECT_EQ(empty.message, "发送内容是空的");
    // A null pointer counts as empty content whatever length comes with it.
    EXPECT_EQ(source.write(nullptr, 5).message, "发送内容是空的");

    uint8_t buffer[8];
    // Preset so that the check for 0 proves the read sets the count even when it has nothing to
    // do.
    uint32_t got = 5;
    EXPECT_TRUE(source.read(buffer, 0, got, 1000));  // capacity 0: at once
    EXPECT_EQ(got, 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(source.read(buffer, sizeof buffer, got, 0));  // nothing there: waits about 1 ms
    EXPECT_EQ(got, 0u);
    // The limit is far above the expected 1 ms to leave room for a busy machine, yet would catch a
    // read that really blocks.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    // Nobody drains the device: the write gives up after its time-out with bytes left over.
    const std::vector<uint8_t> lots(1 << 20, 0x33);
    // 1 << 20 is 1048576 bytes, far more than a pseudo-terminal buffers while nobody reads the
    // other end.
    const dsp::WriteResult partial = source.write(lots.data(), static_cast<uint32_t>(lots.size()));
    EXPECT_FALSE(partial.ok);
    EXPECT_TRUE(partial.fatal);
    EXPECT_LT(partial.written, lots.size());
    // How much gets through depends on the system, so the expected text is built from the reported
    // count.
    EXPECT_EQ(partial.message, korvessan::trFmt("只写出去 %u / %u 字节（写超时或被驱动截断）", partial.written,
                                                static_cast<unsigned>(lots.size())));
}

TEST(SerialSource, OpenTwiceDetailAndCounterLifetime) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialSource source;
    EXPECT_EQ(source.deviceDetail(), "");
    source.configure(portConfig(pty.slavePath()));
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    const uint8_t bytes[] = {1, 2, 3};
    // Sets the counter to 3, the figure that the second open and both closes below must leave
    // alone.
    ASSERT_TRUE(source.write(bytes, 3).ok);
    ASSERT_TRUE(source.open(error)) << error;  // closes its own handle first, or the exclusive open would fail
    EXPECT_EQ(source.producedBytes(), 3u);     // open keeps the counter

    SerialSource::Config changed = portConfig(pty.slavePath());
    changed.baud = 9600;
    source.configure(changed);
    EXPECT_EQ(source.deviceDetail(), pty.slavePath() + " · 115200 8N1 · 无流控");  // until the next open
    source.close();
    // A second close is allowed and changes nothing; the detail line and the counter both outlast
    // the handle.
    source.close();
    EXPECT_EQ(source.deviceDetail(), pty.slavePath() + " · 115200 8N1 · 无流控");
    EXPECT_EQ(source.producedBytes(), 3u);
}

// A stand-in for the system's ports that records the line it is given.
struct RecordingSystem : platform::ISerialSystem {
    struct Device : platform::ISerialDevice {
        explicit Device(RecordingSystem& owner) : owner(owner) {}
        // The error code is filled in even when the line is accepted, so the source must go by the
        // returned bool and not by the code.
        bool applyLine(const platform::SerialLine& line, platform::SerialError& error) override {
            owner.applied = line;
            error.code = EINVAL;
            return !owner.refuseLine;
        }
        void purge() override { ++owner.purges; }
        bool read(uint8_t*, uint32_t, uint32_t& got, uint32_t, platform::SerialError&) override {
            // The comma expression sets the count to 0 and then returns true: a successful read
            // that brought no data.
            return got = 0, true;
        }
        bool write(const uint8_t*, uint32_t, uint32_t& written, uint32_t, platform::SerialError&) override {
            return written = 0, true;
        }
        // Refers back to the system that made the device, so the system must outlive it. The tests
        // declare the system before the source, which destroys them in the right order.
        RecordingSystem& owner;
    };
    std::unique_ptr<platform::ISerialDevice> open(const std::string& path, platform::SerialError&) override {
        // Records the path as the source passes it, after normalisation.
        opened = path;
        return std::make_unique<Device>(*this);
    }
    std::string opened;
    platform::SerialLine applied;
    bool refuseLine = false;
    int purges = 0;
};

TEST(SerialSource, LineSettingsHandedToTheSystem) {
    using platform::Parity;
    using platform::RtsMode;
    // The first six values are configured, the want values are what must reach the system. Flow
    // code 1 stands for RTS/CTS and 2 for Xon/Xoff, and the unknown parity 7 in the last case
    // falls back to none.
    const struct {
        uint8_t dataBits, parity, stopBits, flow;
        bool dtr, rts;
        uint8_t wantBits;
        Parity wantParity;
        bool wantTwoStops, wantXon;
        RtsMode wantRts;
    } cases[] = {
        {8, 0, 0, 0, true, true, 8, Parity::None, false, false, RtsMode::On},
        {9, 1, 3, 0, false, false, 8, Parity::Odd, false, false, RtsMode::Off},        // out of range: 8 bits, 1 stop
        {5, 4, 2, 1, true, false, 5, Parity::Space, true, false, RtsMode::Handshake},  // RTS/CTS whatever RTS says
        {7, 7, 0, 2, false, true, 7, Parity::None, false, true, RtsMode::On},
    };
    for (const auto& c : cases) {
        RecordingSystem system;
        SerialSource source(system);
        SerialSource::Config config = portConfig("ttyUSB3");
        // Not one of the usual rates, so a source that rounds to the nearest common one would be
        // caught.
        config.baud = 123457;
        config.dataBits = c.dataBits;
        config.parity = c.parity;
        config.stopBits = c.stopBits;
        config.flow = c.flow;
        config.dtr = c.dtr;
        config.rts = c.rts;
        // Tied to the flow code only to get both settings into the table: the first two cases do
        // not purge, the last two do.
        config.purgeOnOpen = c.flow != 0;
        source.configure(config);
        std::string error;
        ASSERT_TRUE(source.open(error)) << error;
        // Configured as "ttyUSB3"; the system gets the full path.
        EXPECT_EQ(system.opened, "/dev/ttyUSB3");
        EXPECT_EQ(system.applied.baud, 123457u);
        EXPECT_EQ(system.applied.dataBits, c.wantBits);
        EXPECT_EQ(system.applied.parity, c.wantParity);
        EXPECT_EQ(system.applied.twoStopBits, c.wantTwoStops);
        EXPECT_EQ(system.applied.xonXoff, c.wantXon);
        EXPECT_EQ(system.applied.dtr, c.dtr);
        EXPECT_EQ(system.applied.rts, c.wantRts);
        EXPECT_EQ(system.purges, config.purgeOnOpen ? 1 : 0);
    }

    RecordingSystem refusing;
    // The port opens but rejects the line settings. open must then fail as a whole, with the
    // system's text for EINVAL at the end of the message.
    refusing.refuseLine = true;
    SerialSource source(refusing);
    source.configure(portConfig("ttyUSB3"));
    std::string error;
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error, "设串口参数失败（ttyUSB3）：Invalid argument");
    uint32_t got = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(source.read(&byte, 1, got, 1));  // left closed
}

}  // namespace
