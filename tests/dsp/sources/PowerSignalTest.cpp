/*
 * Checks a generated signal of three voltages and three currents against values worked out
 * separately from its definition. Settings and noise go through two check functions, which must
 * answer with an exact refusal text. Sample values come from a PowerSignalRuntime, which needs a
 * reset with configuration, sample rate and value range before it yields anything but zeros, and
 * the stateless powerSignalBaseValue has to agree with it sample by sample. Each case edits a
 * default-built PowerSignalConfig, so many expected numbers rest on its defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/sources/PowerSignal.h"

namespace {

using dsp::PowerSignalConfig;
using dsp::PowerWiring;
using dsp::SampleType;

constexpr double kPi = 3.14159265358979323846;
// Turns degrees into radians: 120 * kDeg is about 2.0944.
constexpr double kDeg = kPi / 180;

// The default arguments form a layout the settings check accepts; a refusal case overrides the
// type, the channel count or both.
dsp::FrameLayout powerLayout(SampleType type = SampleType::Int16, uint32_t channels = 6) {
    dsp::FrameLayout layout;
    layout.analogChannels = channels;
    layout.sampleType = type;
    return layout;
}

// Undisturbed channel value written out from the signal's definition.
double expectedBase(const PowerSignalConfig& c, double fs, uint64_t s, uint32_t channel) {
    // Taken straight from the sample number, with no running phase, so the reference cannot drift
    // along with the runtime. At 50 Hz and 10000 samples per second, sample 50 gives pi / 2, a
    // quarter cycle.
    const double wt = 2 * kPi * c.nominalHz * s / fs;
    // Degrees for phases a, b and c: "acb" swaps the signs of b and c, and any other text counts
    // as "abc" here.
    const double sequence[3] = {0, c.phaseOrder == "acb" ? 120.0 : -120.0, c.phaseOrder == "acb" ? -120.0 : 120.0};
    const bool voltage = channel < 3;
    // Channels 0 to 2 are voltages and 3 to 5 currents, with channel % 3 as the phase. The lag is
    // subtracted from currents only: with 30 degrees in "abc" order, channel 4 sits at -120 - 30 =
    // -150 degrees.
    const double angle = wt + (sequence[channel % 3] - (voltage ? 0 : c.currentLagDeg)) * kDeg;
    double value = (voltage ? c.voltagePeak : c.currentPeak) * std::sin(angle);
    // The zero sequence is the same in all three phases, so it uses the bare wt without the phase
    // offset. Its current part is shifted by its own angle, not by the current lag.
    if (c.wiring == PowerWiring::FourWire) {
        value += voltage ? c.zeroSeqVoltagePeak * std::sin(wt)
                         : c.zeroSeqCurrentPeak * std::sin(wt + c.zeroSeqAngleDeg * kDeg);
    }
    return value;
}

TEST(PowerSignal, ChannelNamesByWiring) {
    EXPECT_STREQ(dsp::powerChannelName(PowerWiring::FourWire, 0), "Ua");
    EXPECT_STREQ(dsp::powerChannelName(PowerWiring::FourWire, 2), "Uc");
    EXPECT_STREQ(dsp::powerChannelName(PowerWiring::ThreeWire, 1), "Ubc");
    EXPECT_STREQ(dsp::powerChannelName(PowerWiring::ThreeWire, 5), "Ic");
    EXPECT_STREQ(dsp::powerChannelName(PowerWiring::ThreeWire, 6), "");
}

TEST(PowerSignal, SettingsRefusalsInOrder) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*edit)(PowerSignalConfig&);
        dsp::FrameLayout layout;
        double fs;
        std::string expected;
    };
    // Cases named "before" carry two faults at once and fix which one is reported: five channels
    // of Uint16 must complain about the channel count. The nyquist case sits exactly on the limit,
    // 120 / 2 = 60 Hz, and equality is refused.
    const Case cases[] = {
        {"defaults", [](PowerSignalConfig&) {}, powerLayout(), 10000, "ok"},
        {"five channels before type", [](PowerSignalConfig&) {}, powerLayout(SampleType::Uint16, 5), 10000,
         "三相电力信号固定 6 路模拟通道：当前是 5 路"},
        {"unsigned before frequency", [](PowerSignalConfig& c) { c.nominalHz = 55; }, powerLayout(SampleType::Uint16),
         10000, "无符号类型装不下负半周：三相电力信号只允许 Int16 / Int32 / Float32"},
        {"nominal", [](PowerSignalConfig& c) { c.nominalHz = 55; }, powerLayout(), 10000, "基波频率只能是 50 或 60 Hz"},
        {"nyquist", [](PowerSignalConfig& c) { c.nominalHz = 60; }, powerLayout(), 120,
         "基波频率 60.000 Hz 必须小于等效奈奎斯特频率 60.000 Hz"},
        {"phase order", [](PowerSignalConfig& c) { c.phaseOrder = "ABC"; }, powerLayout(), 10000,
         "相序只能是 abc 或 acb"},
        {"peak", [](PowerSignalConfig& c) { c.currentPeak = 0; }, powerLayout(), 10000,
         "电压/电流峰值必须大于 0 且为有限数"},
        {"zero sequence", [](PowerSignalConfig& c) { c.zeroSeqCurrentPeak = -1; }, powerLayout(), 10000,
         "电流滞后角/零序参数必须是有限数，零序峰值不能为负"},
        {"lag", [](PowerSignalConfig& c) { c.currentLagDeg = std::numeric_limits<double>::infinity(); }, powerLayout(),
         10000, "电流滞后角/零序参数必须是有限数，零序峰值不能为负"},
        {"three-wire zero sequence",
         [](PowerSignalConfig& c) {
             c.wiring = PowerWiring::ThreeWire;
             c.zeroSeqVoltagePeak = 1;
         },
         powerLayout(), 10000, "三线制没有零序通路：线电压不含零序，线电流之和必须为 0。请把零序电压/电流峰值设为 0"},
        {"peak with zero sequence",
         [](PowerSignalConfig& c) {
             // Each peak fits Int16 alone; only their sum, 32000 + 1000 = 33000, passes 32767.
             c.voltagePeak = 32000;
             c.zeroSeqVoltagePeak = 1000;
         },
         powerLayout(), 10000, "基础三相信号峰值 33000.000 超出该存储类型的取值范围 [-32768.000, 32767.000]"},
    };
    for (const Case& c : cases) {
        PowerSignalConfig config;
        c.edit(config);
        std::string error;
        const bool ok = dsp::checkPowerSignal(config, c.layout, c.fs, -32768, 32767, error);
        // "ok" stands for acceptance, so an unwanted refusal shows its own text in the failure
        // output.
        EXPECT_EQ(ok ? "ok" : error, c.expected) << c.name;
    }
}

TEST(PowerSignal, NoiseRefusalsInOrder) {
    struct Case {
        const char* name;
        double lo, hi;
        std::vector<uint32_t> channels;
        std::string expected;
    };
    // Channel indexes count from 0 but the message counts from 1, so index 6 is reported as number
    // 7. The last case is one step too high: 32000 + 768 = 32768 against a limit of 32767.
    const Case cases[] = {
        {"fits", -100, 100, {0, 5}, "ok"},
        {"reversed", 1, 0, {0}, "随机信号的上限必须不小于下限，而且两个都得是有限数"},
        {"no channel", 0, 1, {}, "已勾选随机信号但未选择通道：数据不会发生变化。请至少选择一个通道，或取消勾选。"},
        {"missing channel", 0, 1, {6}, "随机信号选中的第 7 路不存在：当前布局只有 6 个模拟通道"},
        {"top",
         0,
         768,
         {0},
         "三相信号峰值 32000.000 加上噪声上限 768.000 后为 32768.000，超过该存储类型的上限 32767.000；"
         "顶部会被截断为看似正常的直线，因此在此拒绝"},
    };
    PowerSignalConfig config;
    config.voltagePeak = 32000;
    for (const Case& c : cases) {
        dsp::NoiseConfig noise;
        noise.enabled = true;
        noise.lo = c.lo;
        noise.hi = c.hi;
        noise.channels = c.channels;
        std::string error;
        const bool ok = dsp::checkPowerSignalNoise(config, noise, powerLayout(), -32768, 32767, error);
        EXPECT_EQ(ok ? "ok" : error, c.expected) << c.name;
    }
    // The same limit from below: -32000 - 769 = -32769, one step under -32768.
    dsp::NoiseConfig low;
    low.enabled = true;
    low.lo = -769;
    low.channels = {1};
    std::string error;
    EXPECT_FALSE(dsp::checkPowerSignalNoise(config, low, powerLayout(), -32768, 32767, error));
    EXPECT_EQ(error,
              "三相信号最低为 -32000.000，加上噪声下限 -769.000 后为 -32769.000，低于该存储类型的下限 -32768.000；"
              "底部会被截断，因此在此拒绝");
    // Noise that is switched off is not checked at all: even a value range of 0 to 0 passes.
    low.enabled = false;
    EXPECT_TRUE(dsp::checkPowerSignalNoise(config, low, powerLayout(), 0, 0, error));
}

TEST(PowerSignal, UndisturbedSamplesMatchTheThreePhaseFormula) {
    struct Case {
        const char* name;
        void (*edit)(PowerSignalConfig&);
    };
    const Case cases[] = {
        {"four-wire abc", [](PowerSignalConfig&) {}},
        {"acb", [](PowerSignalConfig& c) { c.phaseOrder = "acb"; }},
        {"three-wire 60 Hz",
         [](PowerSignalConfig& c) {
             c.wiring = PowerWiring::ThreeWire;
             c.nominalHz = 60;
             // A negative lag makes the currents lead the voltages, here by 15 degrees.
             c.currentLagDeg = -15;
         }},
        {"zero sequence",
         [](PowerSignalConfig& c) {
             c.zeroSeqVoltagePeak = 5;
             c.zeroSeqCurrentPeak = 2;
             // At 90 degrees the current's zero sequence starts at its full peak of 2 while the
             // voltage's starts at 0, so a dropped or swapped angle shows at sample 0.
             c.zeroSeqAngleDeg = 90;
         }},
    };
    const double fs = 10000;
    for (const Case& c : cases) {
        PowerSignalConfig config;
        c.edit(config);
        dsp::PowerSignalRuntime runtime;
        runtime.reset(config, fs, -32768, 32767);
        double out[6];
        // 2000 samples at 10000 per second last 0.2 s, which is 10 cycles at 50 Hz and 12 at 60
        // Hz.
        for (uint64_t s = 0; s < 2000; ++s) {
            runtime.sample(s, out);
            for (uint32_t ch = 0; ch < 6; ++ch) {
                const double expected = expectedBase(config, fs, s, ch);
                ASSERT_NEAR(out[ch], expected, 1e-6) << c.name << " sample " << s << " channel " << ch;
                ASSERT_NEAR(dsp::powerSignalBaseValue(config, fs, s, ch), expected, 1e-6) << c.name;
            }
        }
    }
}

TEST(PowerSignal, FirstSampleAndFullCycle) {
    PowerSignalConfig config;
    dsp::PowerSignalRuntime runtime;
    runtime.reset(config, 10000, -32768, 32767);
    double first[6];
    runtime.sample(0, first);
    // Phases b and c start at -120 and +120 degrees, so at sample 0 channel 0 is zero, channel 1
    // negative and channel 2 positive by the same amount.
    const double sin120 = std::sqrt(3.0) / 2;
    EXPECT_DOUBLE_EQ(first[0], 0);
    EXPECT_NEAR(first[1], -311.1269837 * sin120, 1e-9);
    EXPECT_NEAR(first[2], 311.1269837 * sin120, 1e-9);
    // The phase a current lags by 30 degrees and sin(-30°) is -0.5, so it starts near -7.07.
    EXPECT_NEAR(first[3], 14.1421356 * -0.5, 1e-9);
    double out[6];
    // A 50 Hz cycle takes 10000 / 50 = 200 samples, so sample 200 must repeat sample 0.
    for (uint64_t s = 1; s <= 200; ++s) runtime.sample(s, out);
    for (int ch = 0; ch < 6; ++ch) EXPECT_NEAR(out[ch], first[ch], 1e-9) << ch;  // one cycle later

    EXPECT_DOUBLE_EQ(runtime.basePeak(2), 311.1269837);
    EXPECT_DOUBLE_EQ(runtime.basePeak(4), 14.1421356);
    EXPECT_NEAR(runtime.basePhase(4), -120 * kDeg - 30 * kDeg, 1e-12);
    // An undisturbed channel reads 1 here although its peak is 14.14: this is a factor, not a
    // value in signal units.
    EXPECT_DOUBLE_EQ(runtime.channelAmpAt(0, 5), 1);
    // A sample rate of 0 and a channel index past the last one both give 0.
    EXPECT_DOUBLE_EQ(dsp::powerSignalBaseValue(config, 0, 5, 1), 0);
    EXPECT_DOUBLE_EQ(dsp::powerSignalBaseValue(config, 10000, 5, 6), 0);

    dsp::PowerSignalRuntime never;
    // Without a reset, sample still has to overwrite all six values, which hold the last cycle's
    // results at this point.
    never.sample(3, out);
    for (double v : out) EXPECT_EQ(v, 0);
}

TEST(PowerSignal, BasePeakAndConfigEquality) {
    PowerSignalConfig a;
    a.zeroSeqVoltagePeak = 3;
    a.zeroSeqCurrentPeak = 1;
    // The zero sequence peak is added in full, as if both maxima met. The flag picks voltage when
    // true and current when false.
    EXPECT_DOUBLE_EQ(dsp::powerSignalBasePeak(a, true), 311.1269837 + 3);
    EXPECT_DOUBLE_EQ(dsp::powerSignalBasePeak(a, false), 14.1421356 + 1);
    PowerSignalConfig b = a;
    EXPECT_TRUE(dsp::samePowerSignalConfig(a, b));
    b.phaseOrder = "acb";
    EXPECT_FALSE(dsp::samePowerSignalConfig(a, b));
    b = a;
    b.zeroSeqAngleDeg = 1;
    EXPECT_FALSE(dsp::samePowerSignalConfig(a, b));
    // NaN does not compare equal even to itself, so two configurations that carry it are expected
    // to count as different.
    a.currentLagDeg = b.currentLagDeg = std::numeric_limits<double>::quiet_NaN();
    b.zeroSeqAngleDeg = 0;
    EXPECT_FALSE(dsp::samePowerSignalConfig(a, b));
}

}  // namespace
