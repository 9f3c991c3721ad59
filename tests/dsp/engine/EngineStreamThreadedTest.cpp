#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace enginetest;

constexpr uint8_t kConfigured = 1, kAcquiring = 2, kError = 3;

dsp::ApplyConfig virtualConfig(uint32_t channels, uint32_t oversampling) {
    dsp::ApplyConfig config = int16Config(channels, 100);  // 10000 frames per second
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.oversampleRatio = oversampling;
    return config;
}

// Runs until every slot holds at least `samples`, then stops.
void acquire(dsp::AcquisitionEngine& engine, uint32_t slots, uint64_t samples) {
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] {
        for (uint32_t slot = 0; slot < slots; ++slot)
            if (samplesIn(engine, slot) < samples) return false;
        return true;
    }));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
}

TEST(EngineStream, VirtualCountersReachTheStoreExactlyAcrossAStopAndRestart) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = virtualConfig(3, 2);
    config.counterPattern = true;
    ASSERT_EQ(run(engine, config), "");

    uint64_t framesBefore = 0;
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        SCOPED_TRACE(runIndex);
        acquire(engine, 3, 3000);
        EXPECT_EQ(state(engine), kConfigured);
        EXPECT_FALSE(engine.deviceOpen());
        for (uint32_t channel = 0; channel < 3; ++channel) {
            const std::vector<float> samples = samplesOf(engine, channel);
            ASSERT_GE(samples.size(), 3000u);
            for (uint64_t k = 0; k < samples.size(); ++k) {
                // Sample point k of the run carries k + channel, as a 16-bit code.
                ASSERT_EQ(samples[k], float(int16_t(uint16_t(k + channel))))
                    << "channel " << channel << " sample " << k;
            }
        }
        // Starting again empties the store but keeps counting frames until the next apply.
        const dsp::RunStats stats = engine.stats();
        EXPECT_GT(stats.frames, framesBefore);
        EXPECT_EQ(stats.samplePoints, 2 * stats.frames);
        EXPECT_EQ(stats.initialResyncs + stats.resyncs + stats.droppedBytes, 0u);
        framesBefore = stats.frames;
    }
}

TEST(EngineStream, VirtualTriangleHasItsAmplitudeAndPeriod) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = virtualConfig(1, 1);  // default triangle: amplitude 1000, 50 Hz
    ASSERT_EQ(run(engine, config), "");
    acquire(engine, 1, 1000);
    const std::vector<float> samples = samplesOf(engine, 0);
    ASSERT_GE(samples.size(), 1000u);
    for (uint64_t k = 0; k < samples.size(); ++k) {
        // 200 samples a period, from -1000 up to +1000 at mid-period and back.
        const double expected = 1000.0 - 20.0 * std::abs(double(k % 200) - 100.0);
        ASSERT_NEAR(samples[k], expected, 0.5) << "sample " << k;
    }
}

// Applies a TCP configuration of the loopback device and starts a run on it.
void startOnLoopback(dsp::AcquisitionEngine& engine, kvtest::LoopbackServer& server, dsp::ApplyConfig config) {
    config.kind = uint8_t(dsp::DeviceKind::Tcp);
    config.tcpHost = "127.0.0.1";
    config.tcpPort = server.port();
    engine.post(config);
    ASSERT_TRUE(server.accept());  // the probe
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_EQ(engine.lastError(), "");
    engine.post(dsp::StartAcquire{});
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_EQ(engine.lastError(), "");
}

TEST(EngineStream, ATcpDeviceStreamsIntoTheStoreAndReceivesTerminalBytes) {
    kvtest::LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    dsp::AcquisitionEngine engine;
    startOnLoopback(engine, server, int16Config(2, 100));
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> frames =
        int16Frames(0, 500, 2, [](uint64_t f, uint32_t c) { return int16_t(f * (c + 1)); });
    ASSERT_TRUE(server.send(frames.data(), frames.size()));
    ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 1) == 500; }));
    const std::vector<float> second = samplesOf(engine, 1);
    for (size_t f = 0; f < second.size(); ++f) ASSERT_EQ(second[f], float(2 * f)) << f;

    EXPECT_TRUE(engine.sendTerminal({0x01, 0x03, 0x00}).ok);
    EXPECT_EQ(server.receive(3), (std::vector<uint8_t>{0x01, 0x03, 0x00}));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
}

// A device sends garbage, a burst of frames and half a frame, and then ends the run its way: a peer
// that closes at once (the next read fails), a peer that falls silent (the no-data time-out) and a
// terminal that hangs up once its bytes have been read. Every whole frame stays in the store.
TEST(EngineStream, FramesDeliveredBeforeTheSourceFailsAreKept) {
    std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x7F, 0x11};
    const std::vector<uint8_t> frames =
        int16Frames(0, 3000, 3, [](uint64_t f, uint32_t c) { return int16_t(uint16_t(f * 3 + c)); });
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    bytes.insert(bytes.end(), frames.begin(), frames.begin() + 5);
    enum class End { PeerCloses, PeerFallsSilent, TerminalHangsUp };
    struct Case {
        const char* name;
        End end;
        const char* error;
    };
    const Case cases[] = {
        {"peer closes", End::PeerCloses, " 关闭了连接"},
        {"peer falls silent", End::PeerFallsSilent, "低端 1000 ms 没送一个字节"},
        {"terminal hangs up", End::TerminalHangsUp, " 在采集过程中断开（设备丢失或线缆被拔）"},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < (c.end == End::PeerCloses ? 5 : 1); ++round) {
            kvtest::LoopbackServer server;
            kvtest::PtyPair pty;
            ASSERT_TRUE(server.port() != 0 && pty.ok());
            dsp::AcquisitionEngine engine;
            dsp::ApplyConfig config = int16Config(3, 100);
            if (c.end == End::TerminalHangsUp) {
                config.kind = uint8_t(dsp::DeviceKind::Serial);
                config.serialPort = pty.slavePath();
                config.serialBaud = 4000000;  // what 10000 frames of 10 bytes a second need
                ASSERT_EQ(run(engine, config), "");
                ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
                ASSERT_TRUE(pty.send(bytes));
                ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 2) == 3000; }));
                pty.closeMaster();
            } else {
                startOnLoopback(engine, server, config);
                if (HasFatalFailure()) return;
                ASSERT_TRUE(server.send(bytes.data(), bytes.size()));
                if (c.end == End::PeerCloses) server.closePeer();
            }
            ASSERT_TRUE(waitFor([&] { return state(engine) == kError; })) << c.name;
            // The source's own reason, naming who hung up.
            const std::string expected = (c.end == End::PeerCloses ? "对端 127.0.0.1:" + std::to_string(server.port())
                                          : c.end == End::TerminalHangsUp ? pty.slavePath()
                                                                          : std::string()) +
                                         c.error;
            EXPECT_EQ(engine.lastError().rfind(expected, 0), 0u) << c.name << ": " << engine.lastError();
            const std::vector<float> samples = samplesOf(engine, 2);
            ASSERT_EQ(samples.size(), 3000u) << c.name << ", round " << round;
            for (size_t f = 0; f < samples.size(); ++f) ASSERT_EQ(samples[f], float(int16_t(uint16_t(f * 3 + 2)))) << f;
            EXPECT_EQ(engine.stats().frames, 3000u) << c.name;
        }
    }
}

int16_t patternValue(uint64_t frame, uint32_t channel) { return int16_t(uint16_t(frame * 7 + channel * 13)); }

TEST(EngineStream, GarbageIsSkippedAndAFrameAcrossTheRingsEndIsParsedFromACopy) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(3, 10)), "");  // 10-byte frames; the ring holds 8 MiB

    // 7 bytes of garbage, then more frames than the ring holds: one frame straddles its end. The frames
    // come in chunks, so that the source never falls silent for long while a slow build parses.
    constexpr uint64_t kFrames = 840000, kChunk = 21000;
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    script->append({1, 2, 3, 4, 5, 6, 7});
    for (uint64_t first = 0; first < kFrames; first += kChunk) {
        script->append(int16Frames(first, kChunk, 3, patternValue));
        ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 2) == first + kChunk; }, std::chrono::seconds(60)));
    }

    dsp::RunStats stats;
    EXPECT_TRUE(waitFor([&] { return (stats = engine.stats()).frames == kFrames; }));  // counted after the store
    EXPECT_EQ(stats.initialResyncs, 1u);
    EXPECT_EQ(stats.resyncs, 0u);
    EXPECT_EQ(stats.droppedBytes, 0u);
    // The straddling frame is parsed from a copy; a frame whose second half arrived between the parser's
    // two looks at the ring is copied too, so a slow run may count more.
    EXPECT_GE(stats.copiedFrames, 1u);
    for (uint32_t channel = 0; channel < 3; ++channel) {
        const std::vector<float> samples = samplesOf(engine, channel);
        ASSERT_EQ(samples.size(), kFrames);
        for (uint64_t f = 0; f < kFrames; ++f)
            ASSERT_EQ(samples[f], float(patternValue(f, channel))) << "channel " << channel << " frame " << f;
    }
}

TEST(EngineStream, WarmUpFramesAreParsedAndDiscarded) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    dsp::ApplyConfig config = int16Config(1, 100);
    config.warmupFrames = 10;
    ASSERT_EQ(run(engine, config), "");
    script->append(int16Frames(0, 25, 1, [](uint64_t f, uint32_t) { return int16_t(100 + f); }));  // one read
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 0) == 15; }));
    dsp::RunStats stats;
    EXPECT_TRUE(waitFor([&] { return (stats = engine.stats()).frames == 15; }));
    EXPECT_EQ(stats.warmupDiscarded, 10u);
    EXPECT_EQ(stats.warmupRemaining, 0u);
    EXPECT_EQ(stats.frames, 15u);
    std::vector<float> expected;
    for (int k = 10; k < 25; ++k) expected.push_back(float(100 + k));
    EXPECT_EQ(samplesOf(engine, 0), expected);
}

// Holds the parser thread up a little on every parse call.
struct SlowTap : dsp::IParseSink {
    void onAnalog(uint16_t, const float*, uint32_t) override {}
    void onDigital(const uint64_t*, uint32_t) override {}
    void onRawFrames(const uint8_t*, uint32_t) override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
};

TEST(EngineStream, AStopWhileTheReaderWaitsOnAFullRingCompletes) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    // 320 frames a second and the shortest window: the store holds 16 points, so every parse call
    // takes 16 frames and the parser frees the ring only in small steps.
    dsp::ApplyConfig config = int16Config(3, 3125);
    config.windowSeconds = 0.05;
    ASSERT_EQ(run(engine, config), "");
    ASSERT_EQ(engine.store().window(), 16u);
    SlowTap tap;
    engine.setExternalTap(&tap);
    script->append(int16Frames(0, 1000000, 3, [](uint64_t, uint32_t c) { return int16_t(c); }));  // 10 MB, 8 MiB ring
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] { return engine.stats().ringStalls > 1000; }));

    // The reader leaves its ring write when asked to stop; the stop then finishes.
    engine.post(dsp::StopAcquire{});
    EXPECT_TRUE(engine.sync(8000));
    EXPECT_EQ(state(engine), kConfigured);
    engine.setExternalTap(nullptr);
}

struct FaultCase {
    const char* name;
    std::function<void(dsp::AcquisitionEngine&, SourceScript&)> cause;
    std::function<void(SourceScript&)> mend;
    std::string expected;
};

TEST(EngineStream, ADeviceFaultStopsTheRunWithItsReasonAndAResetOrAStartRecovers) {
    const std::string virtualHint =
        "数据源为虚拟硬件，不连接任何外部设备。出现该错误说明程序内部异常（节拍或读取循环停滞），"
        "请将本句连同日志一并提交。按「开始」可重试。";
    const FaultCase cases[] = {
        {"silence", [](dsp::AcquisitionEngine&, SourceScript&) {}, [](SourceScript&) {},
         "低端 1000 ms 没送一个字节，采集已停止：" + virtualHint},
        {"read failure", [](dsp::AcquisitionEngine&, SourceScript& script) { script.setFailRead(true); },
         [](SourceScript& script) { script.setFailRead(false); }, "设备读取失败，采集已停止"},
        {"read failure after another message",
         [](dsp::AcquisitionEngine& engine, SourceScript& script) {
             ASSERT_EQ(run(engine, int16Config(2, 100)), "运行中不能应用新配置，请先点击停止");
             script.setFailRead(true);
         },
         [](SourceScript& script) { script.setFailRead(false); }, "运行中不能应用新配置，请先点击停止"},
        {"fatal write",
         [](dsp::AcquisitionEngine& engine, SourceScript& script) {
             script.setWriteResult({false, true, false, 0, "link down"});
             const dsp::TerminalWriteAck ack = engine.sendTerminal({0x41, 0x42});
             EXPECT_FALSE(ack.ok);
             EXPECT_EQ(ack.message, "link down");
         },
         [](SourceScript& script) {
             script.setWriteResult({true, false, false, 0, {}});
         },
         "发送失败：link down"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<SourceScript>();
        dsp::AcquisitionEngine engine(scriptedFactory(script));
        ASSERT_EQ(run(engine, int16Config(1, 100)), "");
        ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
        c.cause(engine, *script);
        ASSERT_TRUE(waitFor([&] { return state(engine) == kError; }));
        EXPECT_EQ(engine.lastError(), c.expected);
        EXPECT_TRUE(waitFor([&] { return !engine.deviceOpen(); }));

        // Applying in the error state succeeds but the state stays error until a reset or a start.
        EXPECT_EQ(run(engine, int16Config(1, 100)), "");
        EXPECT_EQ(state(engine), kError);
        c.mend(*script);
        // Either a reset or a start leaves the error state.
        if ((&c - cases) % 2 == 0) {
            EXPECT_EQ(run(engine, dsp::ResetError{}), "");
            EXPECT_EQ(state(engine), kConfigured);
        }
        EXPECT_EQ(run(engine, dsp::StartAcquire{}), "");
        EXPECT_EQ(state(engine), kAcquiring);
        script->append(int16Frame({42}));
        EXPECT_TRUE(waitFor([&] { return samplesIn(engine, 0) == 1; }));
    }
}

}  // namespace
