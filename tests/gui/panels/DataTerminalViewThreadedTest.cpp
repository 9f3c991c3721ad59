// The data terminal against the real engine: the virtual device's information loopback, a serial
// pseudo-terminal and a TCP peer in raw mode, and the canvas host closing the terminal's canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PageFrames.h"
#include "gui/panels/DataTerminalViewModel.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace panelstest;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

size_t countLines(const gui::DataTerminalState& state, const std::string& line) {
    return size_t(std::count(state.lines.begin(), state.lines.end(), line));
}

bool hasLine(const gui::DataTerminalState& state, const std::string& line) { return countLines(state, line) > 0; }

bool hasLineStarting(const gui::DataTerminalState& state, const std::string& start) {
    return std::any_of(state.lines.begin(), state.lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// Frames of the terminal until `done`, each after a short pause.
bool serveUntil(gui::DataTerminalState& state, dsp::AcquisitionEngine& engine, const std::function<bool()>& done) {
    return waitFor([&] {
        gui::serviceDataTerminal(state, engine, engine.terminalRawMode(), gui::terminalNowUs());
        return done();
    });
}

gui::DataTerminalState unstamped() {
    gui::DataTerminalState state;
    state.rxTimestamp = false;
    return state;
}

TEST(DataTerminalOnTheVirtualDevice, SentTextComesBackAndPeriodicSendsAreEchoedTwentyAFrame) {
    dsp::AcquisitionEngine engine;
    applyAndStart(engine, virtualDevice(2, 1, dsp::kWaveSine));
    if (HasFatalFailure()) return;
    gui::DataTerminalState state = unstamped();

    state.sendText = "status?";
    const gui::TerminalPayload payload = gui::terminalPayload(state);
    ASSERT_TRUE(payload.sendable);
    gui::terminalSendOnce(state, engine, payload.bytes);
    EXPECT_EQ(state.status, "");
    EXPECT_EQ(state.lines.front(), "TX status?");
    ASSERT_TRUE(serveUntil(state, engine, [&] { return hasLine(state, "RX status?"); }));
    EXPECT_EQ(state.txBytes, 7u);

    // "清空显示" drops what was shown and what the engine still held.
    gui::terminalClear(state, engine);
    EXPECT_TRUE(state.lines.empty());
    for (int i = 0; i < 5; ++i) gui::serviceDataTerminal(state, engine, false, gui::terminalNowUs());
    EXPECT_TRUE(state.lines.empty());

    // A slow frame: 25 or more periodic sends happened since the last one.
    state.periodMs = 20;
    gui::terminalStartPeriodic(state, engine, bytesOf("ping"));
    ASSERT_EQ(state.status, "");
    EXPECT_EQ(state.lines.back(), "…定时发送开始：每 20 ms，共 4 字节");
    ASSERT_TRUE(waitFor([&] { return engine.terminalPeriodicStatus().writesSent >= 25; }));
    state.lines.clear();
    gui::serviceDataTerminal(state, engine, false, gui::terminalNowUs());
    ASSERT_GE(state.periodicEchoed, 25u);
    EXPECT_EQ(countLines(state, "TX ping"), 20u);
    EXPECT_TRUE(
        hasLine(state, "…另有 " + std::to_string(state.periodicEchoed - 20) + " 条定时发送未回显（只补最近 20 条）"));

    // Cleared while sending: no send made before the clear is echoed afterwards.
    gui::terminalClear(state, engine);
    const uint64_t atClear = state.periodicEchoed;
    ASSERT_TRUE(waitFor([&] { return engine.terminalPeriodicStatus().writesSent >= atClear + 2; }));
    gui::serviceDataTerminal(state, engine, false, gui::terminalNowUs());
    EXPECT_EQ(countLines(state, "TX ping"), state.periodicEchoed - atClear);
    EXPECT_LE(countLines(state, "TX ping"), 20u);

    gui::terminalStopPeriodic(state, engine);
    EXPECT_EQ(state.lines.back(), "…定时发送已停止");
    EXPECT_FALSE(engine.terminalPeriodicStatus().enabled);
}

// Closing a canvas is allowed while acquiring; the terminal on it takes its periodic sending along.
class TerminalOnThePage : public PageFrames {};

TEST_F(TerminalOnThePage, ClosingTheTerminalsCanvasStopsPeriodicSending) {
    const dsp::ApplyConfig config = virtualDevice(2, 1, dsp::kWaveSine);
    gui::addCanvas(page.host());
    gui::addCanvas(page.host());
    std::string error;
    ASSERT_TRUE(gui::addPanel(page.host(), 1, gui::PanelKind::DataTerminal, error)) << error;
    applyAndStart(engine, config);
    if (HasFatalFailure()) return;
    frame();
    gui::DataTerminalState& state = panel(1, 0).terminal;
    gui::terminalStartPeriodic(state, engine, bytesOf("ping"));
    ASSERT_TRUE(engine.terminalPeriodicStatus().enabled) << state.status;
    frame();
    newLogEntries();

    page.host().canvases[0].closeRequested = true;  // another canvas: the sending goes on
    frame();
    EXPECT_TRUE(engine.terminalPeriodicStatus().enabled);
    page.host().canvases[0].closeRequested = true;
    frame();
    ASSERT_TRUE(page.host().canvases.empty());
    EXPECT_FALSE(engine.terminalPeriodicStatus().enabled);
    EXPECT_TRUE(engine.acquiring());
    bool logged = false;
    for (const LogEntry& entry : newLogEntries())
        logged = logged || entry.text == "数据终端面板已移除：定时发送随之停止";
    EXPECT_TRUE(logged);
}

// A device at the other end of a serial line or a TCP connection, receiving raw bytes.
class RawPeer {
public:
    virtual ~RawPeer() = default;
    virtual const char* name() const = 0;
    // Applies its configuration, switches raw receiving on and starts.
    virtual void start(dsp::AcquisitionEngine& engine) = 0;
    virtual bool send(const std::string& bytes) = 0;
    virtual std::vector<uint8_t> receive(size_t count, int timeoutMs) = 0;
};

// Applies a one-channel configuration of that kind (`accept` takes the probe's connection), then
// switches raw receiving on and starts (`accept` takes the run's).
void startRaw(dsp::AcquisitionEngine& engine, dsp::ApplyConfig config, dsp::DeviceKind kind,
              const std::function<void()>& accept) {
    config.kind = uint8_t(kind);
    config.layout.analogChannels = 1;
    config.framePeriodUs = 100;
    for (bool run : {false, true}) {
        std::string error;
        if (run) {
            ASSERT_TRUE(engine.setTerminalRawMode(true, error)) << error;
            engine.post(dsp::StartAcquire{});
        } else {
            engine.post(config);
        }
        accept();
        ASSERT_TRUE(engine.sync(8000));
        ASSERT_EQ(engine.lastError(), "");
    }
}

class SerialPeer : public RawPeer {
public:
    const char* name() const override { return "serial"; }
    void start(dsp::AcquisitionEngine& engine) override {
        ASSERT_TRUE(pty.ok());
        dsp::ApplyConfig config;
        config.serialPort = pty.slavePath();
        config.serialBaud = 4000000;  // what the frames would need, though raw mode parses none
        startRaw(engine, config, dsp::DeviceKind::Serial, [] {});
    }
    bool send(const std::string& bytes) override { return pty.send(bytesOf(bytes)); }
    std::vector<uint8_t> receive(size_t count, int timeoutMs) override { return pty.receive(count, timeoutMs); }

    kvtest::PtyPair pty;
};

class TcpPeer : public RawPeer {
public:
    const char* name() const override { return "tcp"; }
    void start(dsp::AcquisitionEngine& engine) override {
        ASSERT_NE(server.port(), 0);
        dsp::ApplyConfig config;
        config.tcpHost = "127.0.0.1";
        config.tcpPort = server.port();
        startRaw(engine, config, dsp::DeviceKind::Tcp, [this] { ASSERT_TRUE(server.accept()); });
    }
    bool send(const std::string& bytes) override {
        return server.send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::vector<uint8_t> receive(size_t count, int timeoutMs) override { return server.receive(count, timeoutMs); }

    kvtest::LoopbackServer server;
};

std::vector<std::unique_ptr<RawPeer>> peers() {
    std::vector<std::unique_ptr<RawPeer>> out;
    out.push_back(std::make_unique<SerialPeer>());
    out.push_back(std::make_unique<TcpPeer>());
    return out;
}

TEST(DataTerminalRaw, ReceivedBytesBecomeSafeLinesAtOnceOrWhenFlushed) {
    for (const auto& peer : peers()) {
        SCOPED_TRACE(peer->name());
        dsp::AcquisitionEngine engine;
        peer->start(engine);
        if (HasFatalFailure()) return;
        gui::DataTerminalState state = unstamped();

        ASSERT_TRUE(peer->send("abc\r\ndef"));
        ASSERT_TRUE(serveUntil(state, engine, [&] { return !state.lines.empty(); }));
        EXPECT_EQ(state.lines.front(), "RX abc") << "the ended line at once";
        ASSERT_TRUE(serveUntil(state, engine, [&] { return state.lines.size() == 2; }));
        EXPECT_EQ(state.lines[1], "RX def") << "the rest once a frame brought nothing";

        // Control bytes and a cut sequence in a partial line; the next line still shows.
        ASSERT_TRUE(peer->send(std::string("ok\0x\x1b[\xe4\xb8", 8)));
        ASSERT_TRUE(serveUntil(state, engine, [&] { return state.lines.size() == 3; }));
        ASSERT_TRUE(peer->send("next\n"));
        ASSERT_TRUE(serveUntil(state, engine, [&] { return state.lines.size() == 4; }));
        EXPECT_EQ(state.lines[2], "RX ok.x.[\xEF\xBF\xBD");
        EXPECT_EQ(state.lines[3], "RX next");
        EXPECT_EQ(state.displayText.find('\0'), std::string::npos);

        // 10000 bytes without a newline, taken in one frame: one line of 8192, the rest waits.
        const uint64_t before = engine.terminalRawReceivedBytes();
        ASSERT_TRUE(peer->send(std::string(10000, 'z')));
        ASSERT_TRUE(waitFor([&] { return engine.terminalRawReceivedBytes() >= before + 10000; }));
        gui::serviceDataTerminal(state, engine, true, gui::terminalNowUs());
        ASSERT_EQ(state.lines.size(), 5u);
        EXPECT_EQ(state.lines[4], "RX " + std::string(8192, 'z'));
        EXPECT_EQ(state.pending.pending(), std::string(1808, 'z'));
    }
}

TEST(DataTerminalRaw, AFloodBeyondTheQueueIsAnnouncedAndSendsAreBounded) {
    for (const auto& peer : peers()) {
        SCOPED_TRACE(peer->name());
        dsp::AcquisitionEngine engine;
        peer->start(engine);
        if (HasFatalFailure()) return;
        gui::DataTerminalState state = unstamped();

        // Three times what the engine's queue holds, with nobody draining it.
        ASSERT_TRUE(peer->send(std::string(3 * dsp::kTerminalQueueBytes, 'f')));
        ASSERT_TRUE(waitFor([&] { return engine.terminalRawReceivedBytes() >= 3 * dsp::kTerminalQueueBytes; }));
        const uint64_t dropped = engine.terminalRawDroppedBytes();
        ASSERT_GT(dropped, 0u);
        gui::serviceDataTerminal(state, engine, true, gui::terminalNowUs());
        EXPECT_TRUE(hasLine(state, "…显示没跟上，引擎侧已丢弃 " + std::to_string(dropped) + " 字节"));
        EXPECT_TRUE(hasLineStarting(state, "RX f"));
        for (const std::string& line : state.lines) EXPECT_LE(line.size(), 3 + 8192u);

        // 4095 bytes and CR LF: refused before anything reaches the device; 4096 bytes go whole.
        state.sendText = std::string(4095, 'x');
        state.lineEnding = dsp::TerminalLineEnding::CrLf;
        gui::TerminalPayload payload = gui::terminalPayload(state);
        EXPECT_FALSE(payload.sendable);
        EXPECT_EQ(payload.error, "一次最多发送 4096 字节（现在是 4097）");
        state.sendText.pop_back();
        payload = gui::terminalPayload(state);
        ASSERT_TRUE(payload.sendable);
        gui::terminalSendOnce(state, engine, payload.bytes);
        EXPECT_EQ(state.status, "");
        EXPECT_EQ(peer->receive(4096, 5000), payload.bytes);
        EXPECT_TRUE(peer->receive(1, 100).empty());
    }
}

}  // namespace
