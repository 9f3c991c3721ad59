/*
 * Checks the order and outcome of commands posted to the engine: which are refused in which state,
 * what text or acknowledgement they leave, and that a refusal does not disturb a run in progress.
 * A command goes in through post(), and sync() waits until the engine has worked through what was
 * posted before it; run() also hands back the error text. That text outlives the command that
 * caused it, so some steps use post() and sync() and check the state instead. Frames reach the
 * engine through the shared script.
 */
#include <gtest/gtest.h>

#include <set>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace {

using namespace enginetest;

// The numbers that state() returns, compared as plain integers.
constexpr uint8_t kIdle = 0, kConfigured = 1, kAcquiring = 2, kError = 3;

TEST(EngineCommands, SequenceNumbersAreDistinctIncreasingAndCommandsRunInPostOrder) {
    dsp::AcquisitionEngine engine;
    std::vector<uint64_t> first, second;
    // Each thread fills a vector of its own, so the engine's post() is the one thing the two
    // threads contend for.
    auto poster = [&engine](std::vector<uint64_t>& out) {
        for (int i = 0; i < 200; ++i) out.push_back(engine.post(dsp::SyncPoint{}));
    };
    // std::thread copies its arguments; std::ref is what lets the poster write into the vectors of
    // this test.
    std::thread a(poster, std::ref(first));
    std::thread b(poster, std::ref(second));
    a.join();
    b.join();
    std::set<uint64_t> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 400u);
    // 400 distinct numbers with 1 as the smallest and 400 as the largest leave no room for a gap.
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), 400u);
    // is_sorted would let equal neighbours pass, but the count of distinct numbers above has
    // already ruled out duplicates.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));

    // Two refused applies: the later one's text is what remains.
    dsp::ApplyConfig noChannels;
    dsp::ApplyConfig badInfo = int16Config(2, 100);
    badInfo.infoChannel = 2;
    engine.post(noChannels);
    engine.post(badInfo);
    ASSERT_TRUE(engine.sync(8000));
    EXPECT_EQ(engine.lastError(), "信息通道越界（2；当前只有 2 路模拟通道）");
}

TEST(EngineCommands, StartBeforeAnyConfigurationIsReportedAndDoesNotSpoilALaterApply) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    EXPECT_EQ(run(engine, dsp::StartAcquire{}), "引擎里没有可开的设备（先应用配置）");
    // The failed start must not move the engine into its error state: a configuration can follow
    // directly.
    EXPECT_EQ(state(engine), kIdle);

    EXPECT_EQ(run(engine, int16Config(2, 100)), "");
    ASSERT_TRUE(engine.sync(8000));  // one more loop: the fault path has run after the apply
    EXPECT_EQ(state(engine), kConfigured);
    EXPECT_EQ(engine.lastError(), "");
    EXPECT_EQ(run(engine, dsp::StartAcquire{}), "");
    EXPECT_EQ(state(engine), kAcquiring);
}

TEST(EngineCommands, StartWhileAcquiringIsRefusedAndTheRunGoesOn) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    EXPECT_EQ(run(engine, dsp::StartAcquire{}), "当前状态不能开始采集，请先应用配置");
    EXPECT_EQ(state(engine), kAcquiring);
    EXPECT_TRUE(engine.deviceOpen());
    // A refused start that still touched the device would bring this to 3.
    EXPECT_EQ(script->opens.load(), 2);  // the probe, then the first start

    script->append(int16Frame({1, 2}));
    EXPECT_TRUE(waitFor([&] { return samplesIn(engine, 0) == 1; }));
}

TEST(EngineCommands, StopWhileConfiguredRunsAndKeepsTheState) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    EXPECT_EQ(run(engine, dsp::StopAcquire{}), "");
    EXPECT_EQ(state(engine), kConfigured);
    EXPECT_FALSE(engine.deviceOpen());
}

TEST(EngineCommands, RefusalsNameTheirReason) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    // The missing configuration is reported before the missing directory: neither command names a
    // directory, and that reason appears only after the apply below.
    EXPECT_EQ(run(engine, dsp::StartNormalRecord{}), "录波前须先应用配置（帧布局需写入分片 JSON）");
    EXPECT_EQ(run(engine, dsp::ArmTrigger{}), "启用触发前须先应用配置（触发源按帧布局中的通道编号引用）");

    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    EXPECT_EQ(run(engine, dsp::StartNormalRecord{}), "录波未指定目录");
    EXPECT_FALSE(engine.normalRecording());
    EXPECT_FALSE(engine.recordStats().running);
    EXPECT_EQ(run(engine, dsp::ArmTrigger{}), "触发录波未指定保存目录");
    EXPECT_FALSE(engine.triggerStats().armed);

    engine.post(dsp::StartAcquire{});  // a start outside the error state keeps the last text
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_EQ(state(engine), kAcquiring);
    EXPECT_EQ(run(engine, int16Config(4, 100)), "运行中不能应用新配置，请先点击停止");
    // The refused configuration had four channels; the running one keeps its two.
    EXPECT_EQ(engine.context().layout.analogChannels, 2u);
}

TEST(EngineCommands, InjectionIntoANonVirtualSourceIsRefusedWithAnAcknowledgement) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(6, 100)), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");

    const std::string spikeRefusal =
        "尖峰注入仅支持虚拟硬件：真实设备的数据由设备自身产生，修改它等同于伪造设备上传的数据";
    EXPECT_EQ(run(engine, dsp::InjectSpikes{{dsp::SpikeSpec{}}}), spikeRefusal);
    // An empty list gets the same refusal, so the kind of source is checked before the content of
    // the list.
    EXPECT_EQ(run(engine, dsp::InjectSpikes{}), spikeRefusal);
    const dsp::SpikeAck spikeAck = engine.lastSpikeAck();
    EXPECT_FALSE(spikeAck.ok);
    // Refused injections are numbered too: this is the second one. Power injections have their own
    // count, which is why theirs is 1 further down.
    EXPECT_EQ(spikeAck.sequence, 2u);
    EXPECT_EQ(spikeAck.message, spikeRefusal);

    // A refused power injection leaves the error text alone.
    dsp::InjectPower power;
    power.inject.kind = dsp::PowerInjectKind::Frequency;
    // run() returns the older spike text because this refusal does not set one; its reason is
    // found only in the acknowledgement.
    EXPECT_EQ(run(engine, power), spikeRefusal);
    const dsp::PowerInjectAck powerAck = engine.lastPowerInjectAck();
    EXPECT_FALSE(powerAck.ok);
    EXPECT_EQ(powerAck.sequence, 1u);
    EXPECT_EQ(powerAck.kind, uint8_t(dsp::PowerInjectKind::Frequency));
    EXPECT_EQ(powerAck.message, "电力信号注入仅支持虚拟硬件：真实设备的数据由设备自身产生");
}

// Counts what reaches it; atomics, since the test reads them while the parser thread writes.
struct CountingTap : dsp::IParseSink {
    std::atomic<uint64_t> rawBytes{0};
    std::atomic<uint64_t> samples{0};
    void onAnalog(uint16_t, const float*, uint32_t count) override { samples += count; }
    void onDigital(const uint64_t*, uint32_t) override {}
    // The count is in bytes here, not frames, as the 800 expected for 100 frames shows; in
    // onAnalog it is the samples of one channel.
    void onRawFrames(const uint8_t*, uint32_t count) override { rawBytes += count; }
};

TEST(EngineCommands, TheExternalTapSeesTheStreamUntilItIsRemoved) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");

    auto tap = std::make_unique<CountingTap>();
    engine.setExternalTap(tap.get());
    script->append(int16Frames(0, 100, 2, [](uint64_t f, uint32_t c) { return int16_t(c ? -f : f); }));
    // A frame is 4 bytes plus two 2-byte samples, so 100 frames are 800 bytes, and two channels of
    // 100 samples make 200.
    EXPECT_TRUE(waitFor([&] { return tap->rawBytes.load() == 100 * 8 && tap->samples.load() == 200; }));

    // Once removal returns the tap may be destroyed while frames keep arriving.
    engine.setExternalTap(nullptr);
    // The order matters: the tap is detached first and destroyed after. A call arriving later
    // would use freed memory.
    tap.reset();
    script->append(int16Frames(0, 100, 2, [](uint64_t, uint32_t) { return int16_t(1); }));
    // 200 on channel 0 is both batches together, so the second one was parsed in full with the tap
    // gone.
    EXPECT_TRUE(waitFor([&] { return samplesIn(engine, 0) == 200; }));
}

TEST(EngineCommands, DestroyingARunningEngineEndsBothThreads) {
    auto script = std::make_shared<SourceScript>();
    auto engine = std::make_unique<dsp::AcquisitionEngine>(scriptedFactory(script));
    ASSERT_EQ(run(*engine, int16Config(2, 100)), "");
    ASSERT_EQ(run(*engine, dsp::StartAcquire{}), "");
    script->append(int16Frames(0, 1000, 2, [](uint64_t, uint32_t c) { return int16_t(c); }));
    // No stop comes first: the destructor has to end the threads by itself, with up to 1000 frames
    // still on their way. The test passes by getting past this line; a thread that did not end
    // would hang it or abort the program.
    engine.reset();
    SUCCEED();
}

}  // namespace
