// Applying the hardware draft to a real engine on every kind of source, and the three wrappers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gui/tabs/TabItemHWCfg.h"
#include "tests/gui/tabs/EngineProbe.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PtyPair.h"
#include "tests/support/WaitUntil.h"

namespace {

using tabstest::logLines;

// Each test edits tab.draft, hands it to a real acquisition engine through apply() or one of the
// tab's wrappers, then compares the draft, the tab's applied copy, the engine's context and the
// configuration the probe saw last. A success copies what took effect into tab.applied, while a
// refusal or a missing confirmation leaves that copy as it was. The engine is built from the
// probe's factory, so the probe has to outlive it. The log is shared between tests and logLines()
// empties it as it reads, so the constructor calls it once to drop older lines.
class HwApply : public ::testing::Test {
protected:
    HwApply() : engine(std::make_unique<dsp::AcquisitionEngine>(probe.factory())) { logLines(); }
    ~HwApply() override {
        // The release comes first so that the engine is not torn down while a test still holds the
        // probe, for example after an assertion ended that test early.
        probe.release();
        engine.reset();
    }

    bool apply(std::string& error, const std::vector<dsp::DerivedDef>& derived = {},
               const std::vector<dsp::PowerGroup>& power = {}) {
        return tab.applyDraftToEngine(*engine, error, derived, power);
    }

    // Declared before the engine because members are initialised in this order and the engine's
    // initialiser calls probe.factory().
    tabstest::SourceProbe probe;
    std::unique_ptr<dsp::AcquisitionEngine> engine;
    TabItemHWCfg tab;
};

// Touches the device fields only, so format edits made earlier in a test stay in the draft.
void useTcp(gui::AppConfig& c, uint16_t port) {
    c.kind = dsp::DeviceKind::Tcp;
    c.netHost = "127.0.0.1";
    c.netPort = port;
}

// A pseudo-terminal at a rate its line can carry.
void useSerial(gui::AppConfig& c, const std::string& port) {
    c.kind = dsp::DeviceKind::Serial;
    c.serial.port = port;
    // The default format sends 12-byte frames at 1000 Hz. That is 12,000 bytes a second, or about
    // 120,000 bits with start and stop bits, well below this rate.
    c.serial.baud = 921600;
}

// A definition the engine accepts: a known operation with a single default input. The tests only
// count such definitions or break one on purpose.
dsp::DerivedDef scaled(const std::string& id) {
    dsp::DerivedDef def;
    def.id = id;
    def.op = "scale";
    def.inputs.push_back({});
    def.k = 2;
    return def;
}

TEST_F(HwApply, TheDefaultDraftAppliesToTheVirtualDeviceAndLogsWhatTookEffect) {
    // Both texts start out filled, so finding them empty later proves that a successful apply
    // clears them.
    tab.lastApplyError = "old";
    std::string error = "stale";
    ASSERT_TRUE(apply(error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(tab.appliedOnce);
    EXPECT_EQ(tab.applied, tab.draft);
    EXPECT_EQ(tab.lastApplyError, "");

    const dsp::RunContext run = engine->context();
    EXPECT_EQ(run.layout.analogChannels, 4u);
    EXPECT_EQ(run.analogNames, tab.draft.analogNames);
    EXPECT_EQ(engine->deviceInfo().typeName, "虚拟硬件");
    const dsp::ApplyConfig sent = probe.last();
    // The period is the inverse of the rate: 1,000,000 µs / 1000 Hz = 1000 µs. The 10,000 warm-up
    // frames are ten seconds at that rate, as long as the longest window in the log line.
    EXPECT_EQ(sent.framePeriodUs, 1000.0);
    EXPECT_EQ(sent.warmupFrames, 10000u);
    char line[256];
    // The buffer size comes from the engine's own capacity figure, in units of a million bytes, so
    // the expected line follows the engine's sizing. The comparison also requires that this is the
    // only line logged.
    std::snprintf(line, sizeof line,
                  "[INFO] 配置应用成功：帧长 12 B，等效采样率 1000 Hz，最大窗口 10.00 s，缓冲约 %.0f MB",
                  double(run.capacity.totalBytes) / 1000000.0);
    EXPECT_EQ(logLines(), std::vector<std::string>{line});
}

TEST_F(HwApply, ARefusalLeavesThePreviousConfigurationInForce) {
    std::string error;
    ASSERT_TRUE(apply(error)) << error;
    const gui::AppConfig before = tab.applied;
    // Counted before the refusal, so an unchanged count shows that the bad draft never got as far
    // as the probe.
    const size_t built = probe.configs().size();
    logLines();

    // Refused before sending: nothing reaches the engine.
    tab.draft.infoChannel = 9;
    EXPECT_FALSE(apply(error));
    EXPECT_EQ(error, "信息通道越界（9；当前只有 4 路模拟通道）");
    EXPECT_EQ(probe.configs().size(), built);

    // Refused by the engine: a network device nobody listens for.
    tab.draft.infoChannel = -1;
    // The server lives just long enough to supply a port number. Once the scope ends nobody
    // listens there, and the connection attempt fails.
    uint16_t closedPort = 0;
    {
        kvtest::LoopbackServer gone;
        closedPort = gone.port();
    }
    useTcp(tab.draft, closedPort);
    tab.draft.netConnectTimeoutMs = 500;
    // The format changes along with the device. The four channels still found in the context below
    // therefore prove that the old layout survived, not just the old device.
    tab.draft.analogCount = 2;
    tab.lastApplyError = "old";
    EXPECT_FALSE(apply(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error, engine->lastError()) << "the engine's sentence, unchanged";
    EXPECT_EQ(tab.lastApplyError, "") << "emptied by every apply; the tab bar sets it";
    EXPECT_EQ(tab.applied, before);
    EXPECT_TRUE(tab.appliedOnce);
    EXPECT_EQ(engine->context().layout.analogChannels, 4u);
    EXPECT_EQ(engine->deviceInfo().typeName, "虚拟硬件");
    EXPECT_TRUE(logLines().empty()) << "failures are the caller's to log";
}

TEST_F(HwApply, WhileAcquiringTheEngineRefusesAndTheRunGoesOn) {
    std::string error;
    ASSERT_TRUE(apply(error)) << error;
    engine->post(dsp::StartAcquire{});
    // post() only queues the command, so the test waits up to 8000 ms for the engine to work
    // through it before asking whether it is acquiring.
    ASSERT_TRUE(engine->sync(8000));
    ASSERT_TRUE(engine->acquiring()) << engine->lastError();

    tab.draft.commRate = 500;
    EXPECT_FALSE(apply(error));
    EXPECT_EQ(error, "运行中不能应用新配置，请先点击停止");
    // The draft asks for 500 Hz, so 1000 here and in the engine's context shows that neither side
    // took the edit.
    EXPECT_EQ(tab.applied.commRate, 1000.0);
    EXPECT_TRUE(engine->acquiring());
    EXPECT_EQ(engine->context().frameRate, 1000.0);
    engine->post(dsp::StopAcquire{});
    EXPECT_TRUE(engine->sync(2000));
}

// One engine moves from network to serial, fails on a missing port and returns to the virtual
// device, so each switch also has to replace the device before it.
TEST_F(HwApply, EveryKindOfSourceTakesItsDevice) {
    std::string error;
    kvtest::LoopbackServer server;
    useTcp(tab.draft, server.port());
    tab.draft.netConnectTimeoutMs = 1200;
    ASSERT_TRUE(apply(error)) << error;
    EXPECT_EQ(engine->deviceInfo().detail, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(probe.last().tcpConnectTimeoutMs, 1200u);
    EXPECT_EQ(tab.applied.kind, dsp::DeviceKind::Tcp);

    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    useSerial(tab.draft, pty.slavePath());
    ASSERT_TRUE(apply(error)) << error;
    EXPECT_EQ(engine->deviceInfo().typeName, "通用串口");
    EXPECT_EQ(probe.last().serialPort, pty.slavePath());

    // A serial port that is not there: the engine's sentence.
    useSerial(tab.draft, "/dev/ttyKV-not-there");
    EXPECT_FALSE(apply(error));
    EXPECT_EQ(error, engine->lastError());
    // The failed attempt must not leave its port name in the applied copy, which still names the
    // pseudo-terminal that opened.
    EXPECT_EQ(tab.applied.serial.port, pty.slavePath());

    // A default-constructed configuration selects the virtual device, so no device field has to be
    // reset by hand.
    tab.draft = gui::AppConfig{};
    ASSERT_TRUE(apply(error)) << error;
    EXPECT_EQ(engine->deviceInfo().typeName, "虚拟硬件");
}

// The same file is tried three times: with an information channel of 2 when only 0 and 1 exist,
// with a zero amplitude, and with both put right. The user's edits have to survive the first two
// attempts, which fail at different stages.
TEST_F(HwApply, AdoptAndApplyKeepsTheDraftWhenRefused) {
    tab.draft.commRate = 777;
    tab.draft.analogNames[2] = "edited";
    const gui::AppConfig edited = tab.draft;
    gui::AppConfig file;
    file.analogCount = 2;
    gui::fitChannelNames(file);
    file.infoChannel = 2;  // refused by validation
    std::string error;
    EXPECT_FALSE(tab.adoptAndApply(*engine, file, {}, {}, error));
    EXPECT_EQ(tab.draft, edited);
    EXPECT_FALSE(tab.appliedOnce);

    file.infoChannel = -1;
    file.waveAmplitude = 0;  // refused by the virtual device's check
    EXPECT_FALSE(tab.adoptAndApply(*engine, file, {}, {}, error));
    EXPECT_EQ(tab.draft, edited);

    file.waveAmplitude = 1000;
    ASSERT_TRUE(tab.adoptAndApply(*engine, file, {scaled("d1")}, {}, error)) << error;
    // On success the file replaces the whole draft, so the 777 Hz rate and the edited channel name
    // are gone.
    EXPECT_EQ(tab.draft, file);
    EXPECT_EQ(tab.applied, file);
    EXPECT_EQ(engine->context().derivedDefinitions, 1u);
}

TEST_F(HwApply, ADeviceChangeAppliesTheAppliedFormatWithTheNewDevice) {
    kvtest::PtyPair first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    useSerial(tab.draft, first.slavePath());
    std::string error;
    ASSERT_TRUE(apply(error)) << error;

    // The user edited the rate and chose another port; only the port takes effect.
    tab.draft.commRate = 500;
    tab.draft.serial.port = second.slavePath();
    ASSERT_TRUE(tab.applyDeviceChangeToEngine(*engine, error, {}, {})) << error;
    EXPECT_EQ(probe.last().serialPort, second.slavePath());
    // A rate of 500 Hz would give 2000 µs. Seeing 1000 µs proves that the format came from the
    // applied copy and only the device from the draft.
    EXPECT_EQ(probe.last().framePeriodUs, 1000.0);
    EXPECT_EQ(tab.applied.serial.port, second.slavePath());
    EXPECT_EQ(tab.applied.commRate, 1000.0);
    // The rate edit is neither applied nor lost: it waits in the draft for a full apply.
    EXPECT_EQ(tab.draft.commRate, 500.0);

    // A refused port goes back to the applied one; the other edits stay.
    tab.draft.serial.port = "/dev/ttyKV-not-there";
    EXPECT_FALSE(tab.applyDeviceChangeToEngine(*engine, error, {}, {}));
    EXPECT_EQ(error, engine->lastError());
    EXPECT_EQ(tab.draft.serial.port, second.slavePath());
    EXPECT_EQ(tab.draft.commRate, 500.0);
    EXPECT_EQ(tab.applied.serial.port, second.slavePath());
}

TEST_F(HwApply, ANetworkDeviceChangeReachesTheEngineWithHostPortAndTimeOut) {
    // Both servers listen at the same time, so the first connection and the changed one can each
    // succeed.
    kvtest::LoopbackServer a, b;
    useTcp(tab.draft, a.port());
    std::string error;
    ASSERT_TRUE(apply(error)) << error;
    tab.draft.netPort = b.port();
    tab.draft.netConnectTimeoutMs = 2345;
    ASSERT_TRUE(tab.applyDeviceChangeToEngine(*engine, error, {}, {})) << error;
    const dsp::ApplyConfig sent = probe.last();
    EXPECT_EQ(sent.tcpHost, "127.0.0.1");
    EXPECT_EQ(sent.tcpPort, b.port());
    EXPECT_EQ(sent.tcpConnectTimeoutMs, 2345u);
    EXPECT_EQ(engine->deviceInfo().detail, "127.0.0.1:" + std::to_string(b.port()));
    // No format edit was pending, so once the device fields are copied over, the draft and the
    // applied copy agree again.
    EXPECT_TRUE(gui::sameConfig(tab.draft, tab.applied)) << "only the address changed";
}

// The hardware half is taken from tab.applied, not from the draft. The pending 500 Hz edit is
// there to show up as a 2000 µs period if the two were mixed up.
TEST_F(HwApply, DerivedOnlyReappliesTheAppliedHardware) {
    std::string error;
    ASSERT_TRUE(apply(error)) << error;
    const gui::AppConfig applied = tab.applied;
    tab.draft.commRate = 500;
    const gui::AppConfig draft = tab.draft;

    error = "stale";
    ASSERT_TRUE(tab.applyDerivedOnly(*engine, error, {scaled("d1"), scaled("d2")}, {})) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(engine->context().derivedDefinitions, 2u);
    EXPECT_EQ(probe.last().framePeriodUs, 1000.0);
    EXPECT_EQ(tab.draft, draft);
    EXPECT_EQ(tab.applied, applied);

    dsp::DerivedDef broken = scaled("d3");
    broken.op = "no-such-op";
    EXPECT_FALSE(tab.applyDerivedOnly(*engine, error, {broken}, {}));
    EXPECT_EQ(error, engine->lastError());
    EXPECT_EQ(tab.draft, draft);
    EXPECT_EQ(tab.applied, applied);
    // The refused list replaces nothing: the two definitions from the earlier call are still in
    // force.
    EXPECT_EQ(engine->context().derivedDefinitions, 2u);
}

TEST_F(HwApply, AnEngineThatDoesNotConfirmInTimeLeavesTheAppliedConfiguration) {
    probe.hold();
    // Shortens the wait so that the test need not sit through the normal one. The expected
    // sentence is fixed text and keeps its 8 s.
    tab.applySyncMs = 100;
    std::string error;
    EXPECT_FALSE(apply(error));
    EXPECT_EQ(error, "配置已提交，但引擎在 8 s 内未确认生效（设备被其他程序占用时，D2XX 需等待 5 s 超时后才会报错）");
    EXPECT_FALSE(tab.appliedOnce);
    EXPECT_EQ(tab.applied, gui::AppConfig{});
    // The command stays queued and takes effect once the probe returns.
    probe.release();
    EXPECT_TRUE(kvtest::waitUntil([&] { return engine->context().configured; }));
    // The tab records a success only inside the apply call. When the engine finishes later, its
    // context is configured while the tab still counts nothing as applied.
    EXPECT_FALSE(tab.appliedOnce);
}

}  // namespace
