/*
 * Holds three table-driven tests that pin the exact sentence with which checkWave, checkNoise and
 * checkSpike refuse a setting, or "ok" when they accept it. The checks are static calls on plain
 * structs, so no device is opened. A row starts from a default or helper-built config, breaks it
 * in one place, and passes through outcome(), which folds the bool result and the error text into
 * one string. The expected sentences carry formatted numbers, so the rows also depend on the
 * default frequency and amplitude of the config structs.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "dsp/sources/VirtualDevice.h"

namespace {

using dsp::SampleType;
using dsp::VirtualDevice;

// Rows without analog channels pass {} as the type, which value-initialises the enum.
// oversampleRatio keeps its default because these checks get the rate from the wave itself.
dsp::FrameLayout layoutOf(uint32_t analog, SampleType type = SampleType::Int16, uint32_t digital = 0) {
    dsp::FrameLayout layout;
    layout.analogChannels = analog;
    layout.sampleType = type;
    layout.digitalBits = digital;
    return layout;
}

// Unlike the device, which derives the rate from its config, the static checks need sampleRate
// filled in by the caller.
dsp::WaveConfig waveAt(double sampleRate) {
    dsp::WaveConfig wave;
    wave.sampleRate = sampleRate;
    return wave;
}

// Runs a check and returns its sentence, or "ok".
template <typename Check>
std::string outcome(Check check) {
    // Text written by a check that still returns true is dropped. A refusal with no text gives "",
    // which matches neither "ok" nor a sentence, so it fails the row.
    std::string error;
    return check(error) ? "ok" : error;
}

TEST(VirtualChecks, WaveRefusalsInOrder) {
    struct Case {
        const char* name;
        // A plain function pointer, so the row lambdas cannot capture anything.
        void (*edit)(dsp::WaveConfig&);
        dsp::FrameLayout layout;
        std::string expected;
    };
    const Case cases[] = {
        {"defaults", [](dsp::WaveConfig&) {}, layoutOf(2), "ok"},
        {"amplitude", [](dsp::WaveConfig& w) { w.amplitude = 0; }, layoutOf(2), "模拟波形峰值必须大于 0"},
        {"rate", [](dsp::WaveConfig& w) { w.sampleRate = 0; }, layoutOf(2), "等效采样率非法，无法校验波形频率"},
        {"fundamental at Nyquist", [](dsp::WaveConfig& w) { w.frequencyHz = 50000; }, layoutOf(2),
         "模拟波形频率必须大于 0 且小于等效奈奎斯特频率 50000.000 Hz"},
        {"fundamental ignored without analog", [](dsp::WaveConfig& w) { w.frequencyHz = 0; }, layoutOf(0, {}, 8), "ok"},
        {"unused slot is not checked",
         [](dsp::WaveConfig& w) {
             // Order 0 marks the slot as unused, so the negative amplitude and the phase of 5 must
             // go unexamined.
             w.harmonics[0] = {0, -5, 5};
         },
         layoutOf(2), "ok"},
        {"order 1",
         [](dsp::WaveConfig& w) {
             // Slot 0 stays unused here, so the check has to go on past an empty slot to find this
             // one.
             w.harmonics[1] = {1, 5, 0};
         },
         layoutOf(2), "谐波阶次只能为 0（该槽位不使用）或不小于 2：1 阶为基波本身"},
        {"harmonic phase",
         [](dsp::WaveConfig& w) {
             // Amplitude and phase are both out of range, and one sentence covers both.
             w.harmonics[0] = {3, -5, 5};
         },
         layoutOf(2), "谐波峰值必须不小于 0，相位必须以周期为单位且位于 0~1 之间"},
        {"harmonic amplitude NaN",
         [](dsp::WaveConfig& w) {
             // NaN compares false with everything, so a plain "amplitude < 0" test would let it
             // through. The last slot is used to show that the scan reaches it.
             w.harmonics[3] = {2, std::numeric_limits<double>::quiet_NaN(), 0};
         },
         layoutOf(2), "谐波峰值必须不小于 0，相位必须以周期为单位且位于 0~1 之间"},
        {"harmonic above Nyquist",
         [](dsp::WaveConfig& w) {
             // Order 1000 times the default 50 Hz is 50000 Hz, exactly half the 100 kHz rate.
             // Equality is already refused.
             w.harmonics[2] = {1000, 1, 0};
         },
         layoutOf(2),
         "第 1000 阶谐波位于 50000.000 Hz，超过等效奈奎斯特频率 50000.000 "
         "Hz。混叠后该分量不会出现在此频率，而会干扰其他"
         "频点"},
        {"harmonics checked without analog",
         [](dsp::WaveConfig& w) {
             // Harmonic orders are checked even in a digital-only layout, while the fundamental
             // and the clipping range are skipped there.
             w.harmonics[0] = {1, 0, 0};
         },
         layoutOf(0, {}, 8), "谐波阶次只能为 0（该槽位不使用）或不小于 2：1 阶为基波本身"},
        {"digital toggle", [](dsp::WaveConfig& w) { w.digitalFlipHz = std::numeric_limits<double>::quiet_NaN(); },
         layoutOf(2, {}, 8), "数字通道翻转频率必须大于 0 且小于等效奈奎斯特频率 50000.000 Hz"},
        {"digital toggle ignored without bits", [](dsp::WaveConfig& w) { w.digitalFlipHz = 0; }, layoutOf(2), "ok"},
        {"phase step", [](dsp::WaveConfig& w) { w.digitalPhaseStep = 1.5; }, layoutOf(2),
         "相位差必须以周期为单位，且位于 0~1 之间"},
        {"phase step NaN", [](dsp::WaveConfig& w) { w.phaseStep = std::numeric_limits<double>::quiet_NaN(); },
         layoutOf(2), "相位差必须以周期为单位，且位于 0~1 之间"},
        {"no clipping check without analog", [](dsp::WaveConfig& w) { w.amplitude = 1e9; }, layoutOf(0, {}, 8), "ok"},
        {"Uint16 span fits", [](dsp::WaveConfig& w) { w.amplitude = 20000; }, layoutOf(1, SampleType::Uint16), "ok"},
        {"Uint16 span clips", [](dsp::WaveConfig& w) { w.amplitude = 40000; }, layoutOf(1, SampleType::Uint16),
         "波形在该存储类型下的取值范围是 [0.000, 80000.000]，超出类型量程 [0.000, 65535.000]，会被削顶。"},
        {"Int16 with harmonics clips",
         [](dsp::WaveConfig& w) {
             // The worst case adds all peaks whatever their phases: 30000 + 2000 + 1000 = 33000,
             // above 32767. The slots used are 0 and 3, so the count of 2 in the sentence is of
             // slots in use, not of the highest index.
             w.amplitude = 30000;
             w.harmonics[0] = {2, 2000, 0};
             w.harmonics[3] = {3, 1000, 0};
         },
         layoutOf(1),
         "基波与 2 条谐波叠加后的最坏峰值为 33000.000，该存储类型的取值范围为 [-33000.000, 33000.000]，超出类型量程 "
         "[-32768.000, 32767.000]，会被削顶"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports all failing rows by name.
    for (const Case& c : cases) {
        dsp::WaveConfig wave = waveAt(100000);  // 20 µs frames at ratio 2
        c.edit(wave);
        EXPECT_EQ(outcome([&](std::string& e) { return VirtualDevice::checkWave(wave, c.layout, e); }), c.expected)
            << c.name;
    }
}

// Limits are probed one code past the edge, and channel index 2 is reported as the third channel,
// since the sentences count from 1.
TEST(VirtualChecks, NoiseRefusalsInOrder) {
    struct Case {
        const char* name;
        dsp::NoiseConfig noise;
        dsp::FrameLayout layout;
        std::string expected;
    };
    // Takes the bounds unchecked, because reversed and infinite ones are what several rows need.
    const auto noise = [](double lo, double hi, std::vector<uint32_t> channels, bool enabled = true) {
        dsp::NoiseConfig n;
        n.enabled = enabled;
        n.lo = lo;
        n.hi = hi;
        n.channels = std::move(channels);
        return n;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"off passes anything", noise(5, -5, {}, false), layoutOf(0, {}, 8), "ok"},
        {"fits", noise(-100, 100, {0, 1}), layoutOf(2), "ok"},
        {"bounds reversed", noise(5, -5, {0}), layoutOf(2), "随机信号的上限必须不小于下限，而且两个都得是有限数"},
        {"bound infinite", noise(0, inf, {0}), layoutOf(2), "随机信号的上限必须不小于下限，而且两个都得是有限数"},
        {"no channel", noise(0, 1, {}), layoutOf(2),
         "已勾选随机信号但未选择通道：数据不会发生变化。请至少选择一个通道，或取消勾选。"},
        {"no analog", noise(0, 1, {0}), layoutOf(0, {}, 8), "当前布局没有模拟通道，随机信号只能加在模拟通道上"},
        {"missing channel", noise(0, 1, {0, 2}), layoutOf(2), "随机信号选中的第 3 路不存在：当前布局只有 2 个模拟通道"},
        {"signed top", noise(0, 31768, {0}), layoutOf(1),
         "波形最高为 1000.000，加上噪声上限 31768.000 后为 32768.000，超过该存储类型的上限 "
         "32767.000。顶部会被截断为看似"
         "正常的直线，且不会产生任何错误，因此在此拒绝"},
        {"signed bottom", noise(-31769, 0, {0}), layoutOf(1),
         "波形最低为 -1000.000，减去噪声下限 -31769.000 后为 -32769.000，低于该存储类型的下限 "
         "-32768.000。底部会被截断，"
         "因此在此拒绝"},
        {"unsigned top uses twice the peak", noise(0, 63536, {0}), layoutOf(1, SampleType::Uint16),
         "波形最高为 2000.000，加上噪声上限 63536.000 后为 65536.000，超过该存储类型的上限 "
         "65535.000。顶部会被截断为看似"
         "正常的直线，且不会产生任何错误，因此在此拒绝"},
        {"unsigned negative offset", noise(-1, 0, {0}), layoutOf(1, SampleType::Uint16),
         "该存储类型为无符号类型，波形已抬升到 [0.000, 2000.000]，无法容纳负偏移，而噪声下限为 "
         "-1.000。如需负偏移，请改用"
         "有符号类型，或将下限设为 0 以生成单极性噪声"},
    };
    // The default amplitude of 1000 sets the edge values. Signed: 1000 + 31768 = 32768, one over
    // 32767. Unsigned: the wave is lifted to 0..2000, so 2000 + 63536 = 65536, one over 65535.
    const dsp::WaveConfig wave = waveAt(1000);
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&](std::string& e) { return VirtualDevice::checkNoise(wave, c.noise, c.layout, e); }),
                  c.expected)
            << c.name;
    }
}

// Index rows sit on both sides of the edge: bit 7 of 8 passes and bit 8 is refused as number 9.
// The value rows do the same with 32767 and 32768.
TEST(VirtualChecks, SpikeRefusalsInOrder) {
    struct Case {
        const char* name;
        dsp::SpikeSpec spike;
        std::string expected;
    };
    const auto spike = [](bool analog, uint32_t channel, uint32_t count, double value) {
        dsp::SpikeSpec s;
        s.analog = analog;
        s.channel = channel;
        s.count = count;
        s.value = value;
        // Far from any real position, to show that the check does not look at the start.
        s.startSample = 999;  // ignored
        return s;
    };
    const Case cases[] = {
        {"count", spike(true, 0, 0, 1), "注入点数至少为 1；填 0 不会注入任何数据。"},
        {"not finite", spike(true, 0, 1, std::numeric_limits<double>::infinity()), "注入信号值必须是有限数"},
        {"digital bit 7 of 8", spike(false, 7, 3, 1), "ok"},
        {"digital bit 8 of 8", spike(false, 8, 3, 1), "注入目标数字位 9 不存在：当前布局只有 8 个数字通道。"},
        {"digital value", spike(false, 0, 3, 0.5), "数字通道只接受 0 或 1，当前值为 0.500。"},
        {"analog channel", spike(true, 2, 1, 0), "注入目标模拟通道 3 不存在：当前布局只有 2 个模拟通道。"},
        {"analog at the top code", spike(true, 1, 1, 32767), "ok"},
        {"analog out of range", spike(true, 1, 1, 32768),
         "注入值 32768.000 超出该存储类型的码值范围 [-32768.000, "
         "32767.000]：超出部分会被削顶，绘制出的尖峰高度将不等于设定值。"},
    };
    // One layout with both kinds of channel serves all rows, so the analog flag alone decides
    // which limit applies: 2 channels or 8 bits.
    const dsp::FrameLayout layout = layoutOf(2, SampleType::Int16, 8);
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&](std::string& e) { return VirtualDevice::checkSpike(c.spike, layout, e); }), c.expected)
            << c.name;
    }
}

}  // namespace
