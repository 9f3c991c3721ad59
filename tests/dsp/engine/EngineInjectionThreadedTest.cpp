/*
 * Injects spikes and power disturbances into the engine's virtual device and checks the refusals,
 * the acknowledgements and the samples that result. An injection needs a running acquisition,
 * since it acts on frames still to come. A list of spikes is worked through in order and ends at
 * the first faulty one, with the earlier ones already in effect.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace {

using namespace enginetest;

dsp::SpikeSpec analogSpike(uint32_t channel, uint32_t count, double value) {
    dsp::SpikeSpec spike;
    spike.channel = channel;
    spike.count = count;
    spike.value = value;
    return spike;
}

TEST(EngineInjection, SpikesNeedARunningVirtualDevice) {
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    EXPECT_EQ(run(engine, dsp::InjectSpikes{{analogSpike(0, 5, 1234)}}),
              "注入要求采集正在运行：尖峰打在下一帧上，停止时没有下一帧。请先按「开始」，再注入。");
    // Posted without run(), since the refusal above is still the error text and would be returned
    // for a start that succeeds.
    engine.post(dsp::StartAcquire{});
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_TRUE(engine.acquiring());
    EXPECT_EQ(run(engine, dsp::InjectSpikes{}), "未选择注入通道：该操作不会产生任何效果。");
    // The refusal before the start was the first.
    EXPECT_EQ(engine.lastSpikeAck().sequence, 2u);

    dsp::InjectPower power;
    EXPECT_EQ(run(engine, power), "未选择注入通道：该操作不会产生任何效果。");  // the error text stays
    EXPECT_FALSE(engine.lastPowerInjectAck().ok);
    EXPECT_EQ(engine.lastPowerInjectAck().message, "当前虚拟硬件不是三相电力信号，电力注入不适用");
}

TEST(EngineInjection, SpikesBeforeAFaultyOneLandInTheStream) {
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");  // triangle of amplitude 1000: never 1234
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 0) > 100; }));

    const std::string refusal = "注入目标模拟通道 10 不存在：当前布局只有 2 个模拟通道。";
    // Channel index 9 appears as 10 in the message, which counts from one.
    EXPECT_EQ(run(engine, dsp::InjectSpikes{{analogSpike(0, 5, 1234), analogSpike(9, 5, 1), analogSpike(1, 5, 99)}}),
              refusal);
    const dsp::SpikeAck ack = engine.lastSpikeAck();
    EXPECT_FALSE(ack.ok);
    EXPECT_EQ(ack.message, refusal);

    // The first spike: five points of 1234 on channel 0; the third never reached the device.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<float> samples = samplesOf(engine, 0);
        return std::count(samples.begin(), samples.end(), 1234.0f) == 5;
    }));
    // The stop itself succeeds; the text is the one left by the injection.
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), refusal);
    const std::vector<float> channel0 = samplesOf(engine, 0);
    const auto first = std::find(channel0.begin(), channel0.end(), 1234.0f);
    ASSERT_LE(first + 5, channel0.end());
    // The five points must be consecutive, which the count alone would not show.
    EXPECT_TRUE(std::all_of(first, first + 5, [](float v) { return v == 1234.0f; }));
    const std::vector<float> channel1 = samplesOf(engine, 1);
    EXPECT_EQ(std::count(channel1.begin(), channel1.end(), 99.0f), 0);
}

}  // namespace
