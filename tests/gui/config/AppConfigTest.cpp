/*
 * Pins down the helpers around AppConfig: filling in channel names, previewing the frame size,
 * deriving the sample rate and wave settings, building the frame layout and comparing two
 * configurations. The tests share no state; each starts from default configurations and edits the
 * fields it needs, so many expected numbers rest on the defaults. The preview counts bytes for any
 * input, while buildFrameLayout refuses bad values with an exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui/config/AppConfig.h"

namespace {

using Names = std::vector<std::string>;

// Names are settled from front to back, and "_copy" is appended until the name differs from those
// before it. In the second row the third "a" first becomes "a_copy", finds that taken, and ends as
// "a_copy_copy". An empty name becomes "Channel_" plus its index; a single space is not empty and
// stays.
TEST(AppConfig, NormalizeChannelNamesFillsAndDeduplicatesInOrder) {
    const struct {
        Names in;
        Names out;
    } cases[] = {
        {{"", "", ""}, {"Channel_0", "Channel_1", "Channel_2"}},
        {{"a", "a", "a"}, {"a", "a_copy", "a_copy_copy"}},
        {{"a_copy", "a", "a"}, {"a_copy", "a", "a_copy_copy"}},
        {{"", "Channel_0"}, {"Channel_0", "Channel_0_copy"}},
        // Only earlier positions count: the later name that a filled-in one matches gets the suffix.
        {{"x", "", "Channel_1"}, {"x", "Channel_1", "Channel_1_copy"}},
        {{" ", " "}, {" ", " _copy"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Names names = c.in;
        gui::normalizeChannelNames(names);
        EXPECT_EQ(names, c.out);
    }
}

TEST(AppConfig, FrameSizePreviewCountsWithoutValidation) {
    gui::AppConfig config;
    // The default is 4 fixed bytes plus 4 analog channels of 2 bytes, with no digital bits: 4 + 8
    // = 12.
    EXPECT_EQ(gui::frameSizePreview(config), 12u);

    config.digitalBits = 16;
    config.analogCount = 2;
    config.analogType = dsp::SampleType::Float32;
    config.overSample = 3;
    // Oversampling repeats the digital and analog bytes but not the 4 fixed ones: 4 + (16 / 8 + 2
    // × 4) × 3 = 34.
    EXPECT_EQ(gui::frameSizePreview(config), 34u);

    // Digital bits are divided by 8 rounding down, so the 4 left over from 12 add nothing.
    // buildFrameLayout refuses the same count.
    gui::AppConfig partial;
    partial.digitalBits = 12;  // one whole byte
    EXPECT_EQ(gui::frameSizePreview(partial), 4u + 1u + 8u);

    gui::AppConfig unknown;
    unknown.analogType = dsp::SampleType(9);
    unknown.digitalBits = 8;
    // A sample type outside the enum counts as 0 bytes, leaving 4 fixed bytes and 1 digital byte.
    EXPECT_EQ(gui::frameSizePreview(unknown), 5u);

    gui::AppConfig huge;  // 32-bit arithmetic: 4 + 2^31 × 2 wraps to 4
    huge.analogCount = 1;
    huge.overSample = 0x80000000u;
    EXPECT_EQ(gui::frameSizePreview(huge), 4u);
}

// The effective rate is commRate × overSample: 1000 × 1 by default, then 2500 × 4 = 10000.
TEST(AppConfig, EffectiveSampleRateAndWave) {
    gui::AppConfig config;
    EXPECT_EQ(gui::effectiveSampleRate(config), 1000.0);
    config.overSample = 4;
    config.commRate = 2500;
    EXPECT_EQ(gui::effectiveSampleRate(config), 10000.0);

    config.waveShape = 1;
    config.waveAmplitude = 123;
    config.waveFreqHz = 7;
    config.wavePhaseStep = 0.25;
    config.digitalFlipHz = 3;
    config.digitalPhaseStep = 0.5;
    // Filling a middle slot shows that the whole harmonics array is carried over with its
    // positions, not just the first entry.
    config.harmonics[2] = {3, 40, 0.1};
    const dsp::WaveConfig wave = gui::waveOf(config);
    EXPECT_EQ(wave.shape, 1);
    EXPECT_EQ(wave.amplitude, 123);
    EXPECT_EQ(wave.frequencyHz, 7);
    EXPECT_EQ(wave.phaseStep, 0.25);
    EXPECT_EQ(wave.digitalFlipHz, 3);
    EXPECT_EQ(wave.digitalPhaseStep, 0.5);
    EXPECT_EQ(wave.harmonics, config.harmonics);
    // The wave runs at the effective rate of 10000, not at the commRate of 2500, because it
    // produces every oversampled point.
    EXPECT_EQ(wave.sampleRate, 10000.0);
}

// Record fields overwrite the layout, while the sync word stays as the caller set it. Interleaving
// is forced on whatever it was before, which is why the test starts with false.
TEST(AppConfig, BuildFrameLayoutTakesTheRecordAndTheLayoutCheck) {
    gui::AppConfig config;
    config.digitalBits = 16;
    config.analogCount = 3;
    config.analogType = dsp::SampleType::Int32;
    config.bigEndian = true;
    config.msbFirst = true;
    config.overSample = 2;
    dsp::FrameLayout layout;
    layout.syncWord = 0x12345678;  // the caller's
    layout.interleaved = false;
    std::string error = "stale";
    ASSERT_TRUE(gui::buildFrameLayout(config, layout, error));
    EXPECT_EQ(layout.syncWord, 0x12345678u);
    EXPECT_EQ(layout.digitalBits, 16u);
    EXPECT_EQ(layout.analogChannels, 3u);
    EXPECT_EQ(layout.sampleType, dsp::SampleType::Int32);
    EXPECT_TRUE(layout.bigEndian);
    EXPECT_TRUE(layout.msbFirst);
    EXPECT_EQ(layout.oversampleRatio, 2u);
    EXPECT_TRUE(layout.interleaved);

    const struct {
        uint32_t digitalBits, analogCount, overSample;
        const char* message;
    } refused[] = {
        {12, 4, 1, "数字通道数量必须为 0 或 8 的倍数（当前值不是 8 的倍数）"},
        {0, 0, 1, "数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据"},
        {0, 4, 131072, "单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）"},
        {0, 4, 0, "过采样倍率必须 >= 1"},
    };
    for (const auto& r : refused) {
        gui::AppConfig bad;
        bad.digitalBits = r.digitalBits;
        bad.analogCount = r.analogCount;
        bad.overSample = r.overSample;
        dsp::FrameLayout out;
        out.interleaved = false;
        EXPECT_FALSE(gui::buildFrameLayout(bad, out, error));
        EXPECT_EQ(error, r.message);
        // The layout is written before it is checked, so a refused call still changes it. Callers
        // should not take an unchanged layout as the sign of failure.
        EXPECT_TRUE(out.interleaved);
    }
}

// The first list holds edits that must leave two configurations equal, the second edits that must
// make them differ. A new field in AppConfig needs a row in one of them, or nothing here notices
// when sameConfig forgets it.
TEST(AppConfig, SameConfigIgnoresOnlyTheNetworkAddress) {
    using Edit = std::function<void(gui::AppConfig&)>;
    const Edit ignored[] = {
        [](gui::AppConfig& c) { c.netHost = "10.0.0.2"; },
        [](gui::AppConfig& c) { c.netPort = 4000; },
        [](gui::AppConfig& c) { c.netConnectTimeoutMs = 9000; },
    };
    for (const Edit& edit : ignored) {
        gui::AppConfig a, b;
        edit(b);
        // Asked in both directions, so a comparison that looks at one side alone would show.
        EXPECT_TRUE(gui::sameConfig(a, b));
        EXPECT_TRUE(gui::sameConfig(b, a));
    }

    // Each edit has to move its field away from the default; a row that assigns the default value
    // changes nothing and fails.
    const Edit compared[] = {
        [](gui::AppConfig& c) { c.kind = dsp::DeviceKind::Serial; },
        [](gui::AppConfig& c) { c.commRate = 999; },
        [](gui::AppConfig& c) { c.overSample = 2; },
        [](gui::AppConfig& c) { c.digitalBits = 8; },
        [](gui::AppConfig& c) { c.analogCount = 5; },
        [](gui::AppConfig& c) { c.analogType = dsp::SampleType::Float32; },
        [](gui::AppConfig& c) { c.bigEndian = true; },
        [](gui::AppConfig& c) { c.msbFirst = true; },
        [](gui::AppConfig& c) { c.infoChannel = 0; },
        [](gui::AppConfig& c) { c.digitalNames = {"d0"}; },
        [](gui::AppConfig& c) {
            // Differs from the common list in the fourth name alone, so a comparison of sizes or
            // of leading names is not enough.
            c.analogNames = {"a", "b", "c", "changed"};
        },
        [](gui::AppConfig& c) { c.maxViewSeconds = 5; },
        [](gui::AppConfig& c) { c.framesPerRead = 16; },
        [](gui::AppConfig& c) { c.warmupFrames = 0; },
        [](gui::AppConfig& c) { c.ftDevice = "FT4222 A"; },
        [](gui::AppConfig& c) { c.ftLocId = 0x21; },
        [](gui::AppConfig& c) { c.ftRole = 1; },
        [](gui::AppConfig& c) { c.ftSysClk = 2; },
        [](gui::AppConfig& c) { c.ftSpiMode = 3; },
        [](gui::AppConfig& c) { c.serial.port = "/dev/ttyUSB0"; },
        [](gui::AppConfig& c) { c.serial.baud = 9600; },
        [](gui::AppConfig& c) { c.serial.dataBits = 7; },
        [](gui::AppConfig& c) { c.serial.parity = 2; },
        [](gui::AppConfig& c) { c.serial.stopBits = 2; },
        [](gui::AppConfig& c) { c.serial.flow = 1; },
        [](gui::AppConfig& c) { c.serial.dtr = false; },
        [](gui::AppConfig& c) { c.serial.rts = false; },
        [](gui::AppConfig& c) { c.serial.purgeOnOpen = false; },
        [](gui::AppConfig& c) { c.signalClass = 1; },
        [](gui::AppConfig& c) { c.power.wiring = dsp::PowerWiring::ThreeWire; },
        [](gui::AppConfig& c) { c.power.phaseOrder = "acb"; },
        [](gui::AppConfig& c) { c.power.nominalHz = 60; },
        [](gui::AppConfig& c) { c.power.voltagePeak = 100; },
        [](gui::AppConfig& c) { c.power.currentPeak = 1; },
        [](gui::AppConfig& c) { c.power.currentLagDeg = 0; },
        [](gui::AppConfig& c) { c.power.zeroSeqVoltagePeak = 1; },
        [](gui::AppConfig& c) { c.power.zeroSeqCurrentPeak = 1; },
        [](gui::AppConfig& c) { c.power.zeroSeqAngleDeg = 10; },
        [](gui::AppConfig& c) { c.waveShape = 1; },
        [](gui::AppConfig& c) { c.waveAmplitude = 1; },
        [](gui::AppConfig& c) { c.waveFreqHz = 1; },
        [](gui::AppConfig& c) { c.wavePhaseStep = 0.5; },
        [](gui::AppConfig& c) { c.digitalFlipHz = 1; },
        [](gui::AppConfig& c) { c.digitalPhaseStep = 0.5; },
        [](gui::AppConfig& c) { c.harmonics[3].order = 2; },
        [](gui::AppConfig& c) { c.harmonics[0].amplitude = 1; },
        [](gui::AppConfig& c) { c.harmonics[1].phase = 0.5; },
        [](gui::AppConfig& c) { c.noise.enabled = true; },
        [](gui::AppConfig& c) { c.noise.lo = -1; },
        [](gui::AppConfig& c) { c.noise.hi = 1; },
        [](gui::AppConfig& c) { c.noise.seed = 7; },
        [](gui::AppConfig& c) { c.noise.channels = {1}; },
    };
    // The lambdas carry no names, so the row number, counted from 0, is what identifies a failing
    // edit.
    int row = 0;
    for (const Edit& edit : compared) {
        gui::AppConfig a, b;
        // Both sides get the same four names before the edit, so the row that changes analogNames
        // differs in content and not in length.
        a.analogNames = {"a", "b", "c", "d"};
        b.analogNames = a.analogNames;
        edit(b);
        EXPECT_FALSE(gui::sameConfig(a, b)) << "row " << row;
        ++row;
    }

    gui::AppConfig nanA, nanB;
    nanA.commRate = nanB.commRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(gui::sameConfig(nanA, nanB));
    // NaN is unequal to itself, and the comparison follows that even for one and the same object.
    // A shortcut that returns true for equal addresses would break this line.
    EXPECT_FALSE(gui::sameConfig(nanA, nanA));
}

}  // namespace
