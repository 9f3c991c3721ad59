/*
 * Runs the virtual device as its users do: configure, open, then read raw frames, which the
 * vstream helpers collect and parse back into channels for comparison with values computed here.
 * Most tests use free-running configs, so results depend on the sample index and not on time; only
 * the last one follows the clock. Sample numbers count from open and continue across reads, which
 * is why spikes, injections and loopback bytes can be checked at exact positions. Queued work is
 * picked up by a later read, so the order of queue, read and status calls matters throughout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/InfoChannel.h"
#include "dsp/sources/VirtualWaveform.h"
#include "tests/dsp/sources/VirtualStream.h"

namespace {

using dsp::FrameLayout;
using dsp::SampleType;
using dsp::VirtualDevice;

constexpr double kPi = 3.14159265358979323846;

// The argument order differs from the helper of the same name in the checks test: here the third
// argument is the oversample ratio and digital bits come fourth.
FrameLayout layoutOf(uint32_t analog, SampleType type = SampleType::Int16, uint32_t ratio = 1, uint32_t digital = 0,
                     bool bigEndian = false, bool interleaved = true) {
    FrameLayout layout;
    layout.analogChannels = analog;
    layout.sampleType = type;
    layout.oversampleRatio = ratio;
    layout.digitalBits = digital;
    layout.bigEndian = bigEndian;
    layout.interleaved = interleaved;
    return layout;
}

// Can be called again on an open device, which several tests use to restart it with a new config.
// The ASSERT returns only from this helper, not from the calling test.
void openDevice(VirtualDevice& device, const VirtualDevice::Config& config) {
    device.configure(config);
    // Prefilled to prove that a successful open clears the text.
    std::string error = "stale";
    ASSERT_TRUE(device.open(error)) << error;
    EXPECT_EQ(error, "");
}

// Three-phase output needs exactly six analog channels: 0 to 2 are voltages and 3 to 5 the
// matching currents. At ratio 1, the default period of 100 µs gives 10 kHz, or 200 samples per 50
// Hz cycle.
VirtualDevice::Config powerConfig(double framePeriodUs = 100) {
    VirtualDevice::Config config = vstream::freeRunConfig(layoutOf(6), framePeriodUs);
    config.signalKind = dsp::kSignalThreePhase;
    return config;
}

// Open must pass on the sentence of the check that failed, and a refused device must stay
// unreadable.
TEST(VirtualDevice, OpenRefusesSettingsItCannotProduce) {
    struct Case {
        const char* name;
        void (*edit)(VirtualDevice::Config&);
        std::string expected;
    };
    const Case cases[] = {
        {"layout", [](VirtualDevice::Config& c) { c.layout.analogChannels = 0; },
         "虚拟硬件配置非法：数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据"},
        {"period", [](VirtualDevice::Config& c) { c.framePeriodUs = 0; }, "虚拟硬件配置非法：帧周期必须大于 0"},
        // 20 µs at ratio 2: 100 kHz, so 50 kHz is exactly Nyquist.
        {"wave at the rate configure derives",
         [](VirtualDevice::Config& c) {
             c.framePeriodUs = 20;
             c.layout.oversampleRatio = 2;
             c.wave.frequencyHz = 50000;
         },
         "模拟波形频率必须大于 0 且小于等效奈奎斯特频率 50000.000 Hz"},
        {"noise only checked when on", [](VirtualDevice::Config& c) { c.noise.channels = {9}; }, "ok"},
        {"noise",
         [](VirtualDevice::Config& c) {
             // Index 9 is named as channel 10 in the sentence.
             c.noise.enabled = true;
             c.noise.channels = {9};
         },
         "随机信号选中的第 10 路不存在：当前布局只有 2 个模拟通道"},
        {"power layout", [](VirtualDevice::Config& c) { c.signalKind = dsp::kSignalThreePhase; },
         "三相电力信号固定 6 路模拟通道：当前是 2 路"},
        {"power noise",
         [](VirtualDevice::Config& c) {
             // Six channels satisfy the power layout rule, so the noise check is reached. It
             // applies to this signal kind too, and an enabled noise with no channel is refused.
             c.signalKind = dsp::kSignalThreePhase;
             c.layout.analogChannels = 6;
             c.noise.enabled = true;
         },
         "已勾选随机信号但未选择通道：数据不会发生变化。请至少选择一个通道，或取消勾选。"},
    };
    for (const Case& c : cases) {
        VirtualDevice::Config config = vstream::freeRunConfig(layoutOf(2));
        c.edit(config);
        VirtualDevice device;
        // Calls configure and open directly, since openDevice would assert on the refusals
        // expected here.
        device.configure(config);
        std::string error;
        const bool ok = device.open(error);
        EXPECT_EQ(ok ? "ok" : error, c.expected) << c.name;
        uint8_t buffer[64];
        // Starts non-zero so that the zero expected after a failed read is known to be written by
        // read.
        uint32_t got = 7;
        EXPECT_EQ(device.read(buffer, sizeof buffer, got, 20), ok) << c.name;
        if (!ok) {
            EXPECT_EQ(got, 0u);
        }
    }
}

// The pattern puts sample index + channel into each analog slot, so a wrong byte order, sample
// width or channel arrangement shows as a wrong number. The cases mix all five sample types with
// both byte orders and both arrangements.
TEST(VirtualDevice, CounterPatternInEveryEncodingAndArrangement) {
    struct Case {
        SampleType type;
        uint32_t ratio, analog, digital;
        bool bigEndian, interleaved;
    };
    const Case cases[] = {
        {SampleType::Int16, 2, 3, 0, false, true},     {SampleType::Int16, 2, 3, 8, true, false},
        {SampleType::Uint16, 1, 4, 0, true, true},     {SampleType::Int32, 3, 2, 16, false, false},
        {SampleType::Uint32, 1, 2, 0, true, true},     {SampleType::Float32, 2, 2, 0, true, true},
        {SampleType::Float32, 1, 5, 24, false, false},
    };
    for (const Case& c : cases) {
        const FrameLayout layout = layoutOf(c.analog, c.type, c.ratio, c.digital, c.bigEndian, c.interleaved);
        VirtualDevice::Config config = vstream::freeRunConfig(layout);
        config.counterPattern = true;
        VirtualDevice device;
        openDevice(device, config);
        const uint32_t frames = 50;
        const vstream::Capture got = vstream::parse(layout, vstream::readFrames(device, layout, frames));
        ASSERT_EQ(got.analog.size(), c.analog);
        for (uint32_t ch = 0; ch < c.analog; ++ch) {
            ASSERT_EQ(got.analog[ch].size(), frames * c.ratio);
            // The index runs over samples, not frames: at ratio 3, 50 frames hold 150 of them.
            // Values this small are exact in float, so equality is fair.
            for (uint64_t s = 0; s < frames * c.ratio; ++s) {
                ASSERT_EQ(got.analog[ch][s], float(s + ch))
                    << dsp::sampleTypeName(c.type) << " ch " << ch << " s " << s;
            }
        }
        // Digital words come once per sample as well, or not at all when the layout has no digital
        // bits.
        EXPECT_EQ(got.digital.size(), c.digital ? frames * c.ratio : 0u);
        // Holds only because readFrames takes no more than the frames asked for.
        EXPECT_EQ(device.producedBytes(), frames * layout.frameBytes());
    }
}

TEST(VirtualDevice, CounterPatternWrapsAndLandsWhereTheWireFormatSays) {
    // Float32 big-endian: sample index 3 of channel 1 is 4.0f, bytes 40 80 00 00, in frame 3.
    const FrameLayout floats = layoutOf(2, SampleType::Float32, 1, 0, true);
    VirtualDevice::Config config = vstream::freeRunConfig(floats);
    config.counterPattern = true;
    VirtualDevice device;
    openDevice(device, config);
    const std::vector<uint8_t> bytes = vstream::readFrames(device, floats, 4);
    // Skips three whole frames, then the 4-byte sync word, then channel 0's single float. The
    // bytes are checked raw, without the parser, so that a mistake shared by writer and parser
    // cannot hide.
    const uint8_t* slot = bytes.data() + 3 * floats.frameBytes() + 4 + 4;
    EXPECT_EQ(std::vector<uint8_t>(slot, slot + 4), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0x00}));

    const FrameLayout shorts = layoutOf(3, SampleType::Uint16, 2);
    config = vstream::freeRunConfig(shorts);
    config.counterPattern = true;
    // Reopening restarts the sample index at 0, on which the positions below depend.
    openDevice(device, config);
    // At ratio 2, 32770 frames give 65540 samples, just enough to read index 65539.
    const vstream::Capture got = vstream::parse(shorts, vstream::readFrames(device, shorts, 32770));
    EXPECT_EQ(got.analog[0][65535], 65535.0f);
    EXPECT_EQ(got.analog[0][65536], 0.0f);
    // The channel offset is added before the wrap: 65534 + 2 = 65536 becomes 0, and 65539 + 2 =
    // 65541 becomes 5. Channel 2 therefore wraps two samples before channel 0.
    EXPECT_EQ(got.analog[2][65534], 0.0f);
    EXPECT_EQ(got.analog[2][65539], 5.0f);
}

TEST(VirtualDevice, WritesTheLayoutsSyncWordInTheFramesByteOrder) {
    for (bool bigEndian : {false, true}) {
        // A second word besides the default proves that the value is taken from the layout.
        for (uint32_t sync : {dsp::kDefaultSyncWord, 0x12345678u}) {
            FrameLayout layout = layoutOf(1, SampleType::Int16, 1, 8, bigEndian);
            layout.syncWord = sync;
            VirtualDevice::Config config = vstream::freeRunConfig(layout);
            config.counterPattern = true;
            VirtualDevice device;
            openDevice(device, config);
            const std::vector<uint8_t> bytes = vstream::readFrames(device, layout, 10);
            // Built with shifts, so the expectation does not depend on the byte order of the
            // machine running the test.
            const uint8_t expected[4] = {
                uint8_t(bigEndian ? sync >> 24 : sync), uint8_t(bigEndian ? sync >> 16 : sync >> 8),
                uint8_t(bigEndian ? sync >> 8 : sync >> 16), uint8_t(bigEndian ? sync : sync >> 24)};
            for (size_t at = 0; at < bytes.size(); at += layout.frameBytes()) {
                ASSERT_EQ(std::memcmp(bytes.data() + at, expected, 4), 0) << std::hex << sync << " at " << at;
            }
            // The parser locks onto it after a partial frame.
            dsp::FrameParser parser(layout);
            // The search starts at the last byte of the first sync word, so the next whole frame
            // is frameBytes() - 3 bytes further on.
            EXPECT_EQ(parser.resync(bytes.data() + 3, bytes.size() - 3), layout.frameBytes() - 3);
            EXPECT_EQ(vstream::parse(layout, bytes).analog[0][9], 9.0f);
        }
    }
}

TEST(VirtualDevice, WavesAndDigitalSquareWavesThroughTheParser) {
    // 16 channels of sine with a phase step, 8 digital bits, ratio 2 at 10 kHz frames: 20 kHz sampling.
    const FrameLayout layout = layoutOf(16, SampleType::Int16, 2, 8, true, false);
    VirtualDevice::Config config = vstream::freeRunConfig(layout);
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 12000;
    config.wave.frequencyHz = 50;
    config.wave.phaseStep = 1.0 / 16;
    config.wave.digitalFlipHz = 1000;
    config.wave.digitalPhaseStep = 0.125;
    VirtualDevice device;
    openDevice(device, config);
    const uint32_t frames = 1000;
    const vstream::Capture got = vstream::parse(layout, vstream::readFrames(device, layout, frames));
    const double fs = 20000;
    for (uint32_t ch = 0; ch < 16; ++ch) {
        for (uint64_t s = 0; s < frames * 2; ++s) {
            // Phase steps are in cycles: channel 4 leads channel 0 by 4/16, a quarter turn. The
            // tolerance of 0.5 is the rounding to Int16, with a little room for floating-point
            // error.
            const double expected = 12000 * std::sin(2 * kPi * (50 * s / fs + ch / 16.0));
            ASSERT_NEAR(got.analog[ch][s], expected, 0.5 + 1e-6) << "ch " << ch << " s " << s;
        }
    }
    ASSERT_EQ(got.digital.size(), frames * 2);
    for (uint64_t s = 0; s < frames * 2; ++s) {
        for (uint32_t bit = 0; bit < 8; ++bit) {
            // At 1000 Hz and 20 kHz sampling, one cycle is 20 samples and each bit leads the one
            // before by 0.125 cycle, or 2.5 samples.
            const double cycles = 1000 * s / fs + bit * 0.125;
            // The high half includes its start and excludes its end. For bit 0, sample 9 gives
            // 0.45 and is high, while sample 10 gives exactly 0.5 and is low.
            const bool high = cycles - std::floor(cycles) < 0.5;
            // The layout tells where a bit sits in the word, so the test does not assume an order.
            ASSERT_EQ((got.digital[s] >> layout.digitalBit(bit)) & 1, high ? 1u : 0u) << "bit " << bit << " s " << s;
        }
    }
}

TEST(VirtualDevice, NoiseLandsOnChosenChannelsOnly) {
    // Int32 leaves room for a peak of 100000 plus noise of 2000, which Int16 could not hold.
    const FrameLayout layout = layoutOf(3, SampleType::Int32);
    VirtualDevice::Config config = vstream::freeRunConfig(layout);
    config.wave.amplitude = 100000;
    config.noise.enabled = true;
    config.noise.lo = -2000;
    config.noise.hi = 2000;
    config.noise.seed = 77;
    config.noise.channels = {1};
    VirtualDevice device;
    openDevice(device, config);
    const vstream::Capture got = vstream::parse(layout, vstream::readFrames(device, layout, 400));
    double spread = 0;
    for (uint64_t s = 0; s < 400; ++s) {
        EXPECT_EQ(got.analog[2][s], got.analog[0][s]);  // same wave, no noise
        // Channels 0 and 1 carry the same wave, so the difference leaves just the noise.
        const double noise = got.analog[1][s] - got.analog[0][s];
        // Noise is a function of config, channel and sample index, so it can be recomputed here.
        // The tolerance is 1.0 because both channels were rounded to integers, by up to 0.5 each.
        EXPECT_NEAR(noise, dsp::virtualNoiseValue(config.noise, 1, s), 1.0);
        spread = std::max(spread, std::abs(noise));
    }
    // Guards against a noise function that returns almost nothing, which the comparison above
    // would accept.
    EXPECT_GT(spread, 1000);
}

// Five frames at ratio 4 are read first, so the spikes queued afterwards begin at sample 20.
// Different lengths, an overlap on one channel and a digital target are then followed through the
// stream.
TEST(VirtualDevice, SpikesStartAtTheNextReadAndRunTheirCount) {
    const FrameLayout layout = layoutOf(2, SampleType::Int16, 4, 8);
    VirtualDevice::Config config = vstream::freeRunConfig(layout);
    config.wave.digitalFlipHz = 1;  // all bits high for the whole test
    VirtualDevice device;
    dsp::SpikeSpec early;
    early.count = 3;
    early.value = 1;
    device.queueSpike(early);  // queued while closed: dropped by open
    openDevice(device, config);
    std::vector<uint8_t> stream = vstream::readFrames(device, layout, 5);

    dsp::SpikeSpec analog;
    analog.channel = 1;
    analog.count = 30;  // longer than the next read
    analog.value = -1234;
    analog.startSample = 5;  // the device decides the start
    dsp::SpikeSpec later = analog;
    later.count = 2;
    later.value = 4321;
    dsp::SpikeSpec digital;
    digital.analog = false;
    digital.channel = 6;
    digital.count = 7;
    digital.value = 0;
    device.queueSpike(analog);
    device.queueSpike(later);
    device.queueSpike(digital);
    // The list shows spikes that have been given a start, not those still waiting for one.
    EXPECT_TRUE(device.spikes().empty());  // pending until the next read
    // The reads cover samples 20 to 31, 32 to 39 and 40 to 79. The 30-sample spike runs from 20 to
    // 49, so it must survive two read borders and end inside the third read.
    for (uint32_t frames : {3u, 2u, 10u}) {
        const std::vector<uint8_t> more = vstream::readFrames(device, layout, frames);
        stream.insert(stream.end(), more.begin(), more.end());
        if (frames == 3) {
            ASSERT_EQ(device.spikes().size(), 1u);  // the short ones ended inside this read
            EXPECT_EQ(device.spikes()[0].startSample, 20u);
        }
    }
    EXPECT_TRUE(device.spikes().empty());

    const vstream::Capture got = vstream::parse(layout, stream);
    for (uint64_t s = 0; s < got.analog[1].size(); ++s) {
        const double wave = got.analog[0][s];  // channel 0 carries the plain wave
        // Where two spikes overlap, the one queued later wins: 4321 at samples 20 and 21, then
        // -1234 up to 49, and the plain wave after that.
        const double expected = s >= 20 && s < 22 ? 4321 : s >= 20 && s < 50 ? -1234 : wave;
        ASSERT_EQ(got.analog[1][s], expected) << s;
        const bool cleared = s >= 20 && s < 27;
        // Bit 6 is forced low for seven samples, 20 to 26: 0xFF without 0x40 is 0xBF. The other
        // bits must be left alone.
        ASSERT_EQ(got.digital[s], cleared ? 0xBFu : 0xFFu) << s;
    }
    device.queueSpike(analog);
    // Must also drop a spike that no read has picked up yet; otherwise it would start in the read
    // below.
    device.clearSpikes();
    const vstream::Capture after = vstream::parse(layout, vstream::readFrames(device, layout, 2));
    EXPECT_EQ(after.analog[1], after.analog[0]);
}

TEST(VirtualDevice, PowerSignalPhasesAtKnownInstants) {
    VirtualDevice::Config config = powerConfig();  // 10 kHz
    // Float32 avoids integer rounding, which allows tolerances far below one code.
    config.layout.sampleType = SampleType::Float32;
    config.power.voltagePeak = 325;
    config.power.currentPeak = 10;
    config.power.currentLagDeg = 45;
    config.power.phaseOrder = "acb";
    VirtualDevice device;
    openDevice(device, config);
    EXPECT_STREQ(device.typeName(), "虚拟硬件");
    const vstream::Capture got = vstream::parse(config.layout, vstream::readFrames(device, config.layout, 1000));
    // Order "acb" exchanges the last two phases: channel 1 leads by 120 degrees and channel 2 lags
    // by 120.
    const double phase[3] = {0, 120, -120};  // acb
    for (uint64_t s = 0; s < 1000; ++s) {
        const double wt = 2 * kPi * 50 * s / 10000.0;
        for (uint32_t c = 0; c < 3; ++c) {
            ASSERT_NEAR(got.analog[c][s], 325 * std::sin(wt + phase[c] * kPi / 180), 1e-3) << c << " " << s;
            // The current lag is subtracted from the phase's own angle, so channel 4 sits at 120 -
            // 45 = 75 degrees.
            ASSERT_NEAR(got.analog[c + 3][s], 10 * std::sin(wt + (phase[c] - 45) * kPi / 180), 1e-4) << c << " " << s;
        }
    }
}

// An injection scales the chosen channels for a number of fundamental cycles, with a linear ramp
// at both ends. It is queued after 300 samples, so it covers 300 to 2299 and the ramp back follows
// from 2300.
TEST(VirtualDevice, PowerInjectionRampsInAndExpiresInTheStream) {
    VirtualDevice device;
    dsp::PowerInject dip;
    dip.target = dsp::kInjectCurrents;
    dip.scale = {0.2, 0.5, 2};
    dip.fundamentalCycles = 10;       // 2000 samples
    dip.fundamentalTransitionMs = 5;  // 50 samples
    std::string error;
    // No config has been opened yet, so there is no stream to inject into and the request is
    // refused, not kept for later.
    EXPECT_FALSE(device.queuePowerInjection(dip, error));
    EXPECT_EQ(error, "注入要求采集正在运行：请先按「开始」");

    VirtualDevice::Config config = powerConfig();
    config.power.currentPeak = 1000;
    openDevice(device, config);
    std::vector<uint8_t> stream = vstream::readFrames(device, config.layout, 300);
    ASSERT_TRUE(device.queuePowerInjection(dip, error)) << error;
    // Asked before any further read: the injection already counts as held, with all 10 cycles
    // left. The status is indexed by channel, so the second phase's scale of 0.5 shows up at index
    // 4.
    dsp::PowerInjectionStatus status = device.powerInjectionStatus();
    EXPECT_TRUE(status.valid);
    EXPECT_TRUE(status.channelHeld[5]);
    EXPECT_DOUBLE_EQ(status.scale[4], 0.5);
    EXPECT_DOUBLE_EQ(status.channelRemaining[3], 10);
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> more = vstream::readFrames(device, config.layout, 700);
        stream.insert(stream.end(), more.begin(), more.end());
        // Taken at the last sample written, 999: 1301 samples left.
        if (i == 0) {
            // Samples 300 to 999 are written, and the status is taken at 999, which is 699 samples
            // in. 2000 - 699 = 1301 samples are left, and at 200 per cycle that is 6.505 cycles.
            EXPECT_DOUBLE_EQ(device.powerInjectionStatus().channelRemaining[3], 6.505);
        }
    }
    EXPECT_FALSE(device.powerInjectionStatus().channelHeld[3]);

    const vstream::Capture got = vstream::parse(config.layout, stream);
    const double target[3] = {0.2, 0.5, 2};
    for (uint64_t s = 0; s < 3100; ++s) {
        const double wt = 2 * kPi * 50 * s / 10000.0;
        for (uint32_t c = 0; c < 3; ++c) {
            double factor = 1;
            // For the first phase, with target 0.2, sample 325 is halfway through the ramp: 1 -
            // 0.8 × 0.5 = 0.6.
            if (s >= 300 && s < 2300) factor = 1 + (target[c] - 1) * std::min(1.0, (s - 300) / 50.0);
            // The ramp back starts when the hold ends and takes another 50 samples, so it lies
            // outside the 2000. Sample 2325 is at 0.6 again.
            if (s >= 2300) factor = target[c] + (1 - target[c]) * std::min(1.0, (s - 2300) / 50.0);
            const double expected = factor * 1000 *
                                    std::sin(wt +
                                             (c == 0   ? 0
                                              : c == 1 ? -120
                                                       : 120) *
                                                 kPi / 180 -
                                             30 * kPi / 180);
            ASSERT_NEAR(got.analog[c + 3][s], expected, 0.5 + 1e-6) << "phase " << c << " sample " << s;
            // Voltages must keep their full amplitude throughout, since the injection targets the
            // currents alone.
            ASSERT_NEAR(got.analog[c][s],
                        311.1269837 * std::sin(wt + (c == 0   ? 0
                                                     : c == 1 ? -120
                                                              : 120) *
                                                        kPi / 180),
                        0.5 + 1e-6);
        }
    }
    device.close();
    EXPECT_FALSE(device.powerInjectionStatus().valid);
}

TEST(VirtualDevice, PowerInjectionRefusedForThePeriodicWave) {
    VirtualDevice device;
    // Six channels are used so that the signal kind, not the channel count, is the reason for the
    // refusal.
    openDevice(device, vstream::freeRunConfig(layoutOf(6)));
    std::string error;
    EXPECT_FALSE(device.queuePowerInjection(dsp::PowerInject{}, error));
    EXPECT_EQ(error, "当前虚拟硬件不是三相电力信号，电力注入不适用");
    EXPECT_FALSE(device.powerInjectionStatus().valid);
}

// Separates three kinds of answer: fatal when the device is closed, refused but not fatal for bad
// content, and ok with a discarded flag when nothing loops the bytes back.
TEST(VirtualDevice, WriteOutcomes) {
    VirtualDevice device;
    const uint8_t bytes[3] = {1, 2, 3};
    dsp::WriteResult result = device.write(bytes, 3);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.fatal);
    EXPECT_EQ(result.message, "虚拟硬件还没打开：先按「开始」再发送");

    openDevice(device, vstream::freeRunConfig(layoutOf(2)));
    result = device.write(bytes, 0);
    EXPECT_FALSE(result.ok || result.fatal);
    EXPECT_EQ(result.message, "发送内容是空的");
    // None of these three settings gives a usable loopback channel: -1, a disabled channel 0, and
    // index 2 in a two-channel layout. The write still reports its 3 bytes as written, so callers
    // must look at discarded to learn that they went nowhere.
    for (auto [channel, enabled] : {std::pair{-1, true}, std::pair{0, false}, std::pair{2, true}}) {
        device.setInfoLoopback(channel, enabled);  // off, or a channel the layout does not have
        result = device.write(bytes, 3);
        EXPECT_TRUE(result.ok && result.discarded) << channel;
        EXPECT_EQ(result.written, 3u);
    }
    device.setInfoLoopback(1, true);
    // One byte more than the 16-bit length field of a message can express.
    std::vector<uint8_t> big(65536, 7);
    result = device.write(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_FALSE(result.ok || result.fatal);
    EXPECT_EQ(result.message, "虚拟硬件回环：一条信息最多 65535 字节");
    // The refused message must leave the loopback working for the next write.
    result = device.write(bytes, 3);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.discarded);
    EXPECT_EQ(result.written, 3u);
}

// With Int16 at ratio 1, the chosen channel carries two message bytes per frame, so 5 frames yield
// 10 bytes: two marker bytes, two of length, the payload, and zeros.
TEST(VirtualDevice, LoopbackBytesFillTheInfoSlotsInQueueOrder) {
    const FrameLayout layout = layoutOf(2, SampleType::Int16, 1, 0, true);
    VirtualDevice device;
    openDevice(device, vstream::freeRunConfig(layout));
    device.setInfoLoopback(1, true);
    EXPECT_EQ(vstream::slotBytes(layout, vstream::readFrames(device, layout, 3), 1),
              (std::vector<uint8_t>(6, 0)));  // nothing queued: zeros, never the wave
    const uint8_t payload = 0x41;
    ASSERT_TRUE(device.write(&payload, 1).ok);
    const std::vector<uint8_t> stream = vstream::readFrames(device, layout, 5);
    // Big-endian length 00 01, copied byte for byte, then zeros.
    EXPECT_EQ(vstream::slotBytes(layout, stream, 1),
              (std::vector<uint8_t>{0xF0, 0xF0, 0x00, 0x01, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00}));
    const vstream::Capture got = vstream::parse(layout, stream);
    // Three frames were read before, so index 2 here is the sixth sample since open.
    EXPECT_NE(got.analog[0][2], 0.0f);  // the other channel keeps its wave
}

// Sends messages through all four mixes of byte order and arrangement and decodes the slot bytes
// with the real info parser. The text with non-ASCII characters shows that bytes, not characters,
// are counted.
TEST(VirtualDevice, InfoMessagesComeBackIntact) {
    const std::vector<std::string> messages = {"hello", std::string(3000, 'x') + "end", "第二条", "z"};
    for (bool bigEndian : {false, true}) {
        for (bool interleaved : {true, false}) {
            const FrameLayout layout = layoutOf(3, SampleType::Int32, 3, 8, bigEndian, interleaved);
            VirtualDevice device;
            VirtualDevice::Config config = vstream::freeRunConfig(layout);
            config.framesPerRead = 64;
            openDevice(device, config);
            device.setInfoLoopback(2, true);
            for (const std::string& m : messages) {
                ASSERT_TRUE(device.write(reinterpret_cast<const uint8_t*>(m.data()), uint32_t(m.size())).ok);
            }
            dsp::InfoByteStreamParser parser;
            // Must match the layout, because the message length is written in the frame's byte
            // order.
            parser.setBigEndian(bigEndian);
            std::vector<std::vector<uint8_t>> got;
            // Three Int32 samples give 12 bytes per frame, or 768 per 64 frames. The 3003-byte
            // message therefore spans several reads, and one parser has to be kept across the
            // loop. Twenty rounds carry 15360 bytes, well above the roughly 3 KB queued.
            for (int read = 0; read < 20; ++read) {
                const std::vector<uint8_t> bytes = vstream::readFrames(device, layout, 64);
                const std::vector<uint8_t> slots = vstream::slotBytes(layout, bytes, 2);
                parser.feed(slots.data(), slots.size(), got);
            }
            ASSERT_EQ(got.size(), messages.size());
            for (size_t i = 0; i < messages.size(); ++i) {
                EXPECT_EQ(std::string(got[i].begin(), got[i].end()), messages[i]);
            }
            // The zeros that fill idle slots must not be taken for damaged messages.
            EXPECT_EQ(parser.badMessages(), 0u);
        }
    }
}

// The limit is 1 048 576 bytes and counts six bytes of framing per message on top of the payload.
// A write that would pass it is refused whole, without a fatal flag, so the caller can try again
// after some reading.
TEST(VirtualDevice, LoopbackQueueHoldsAtMostOneMebibyte) {
    const FrameLayout layout = layoutOf(1, SampleType::Int16, 4);  // 8 info bytes per frame
    VirtualDevice device;
    openDevice(device, vstream::freeRunConfig(layout));
    device.setInfoLoopback(0, true);
    const std::vector<uint8_t> big(65535, 1);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(device.write(big.data(), 65535).ok);  // 15 × 65541 bytes
    ASSERT_TRUE(device.write(big.data(), 65449).ok);                               // 1 048 570 bytes queued
    const uint8_t seven[7] = {};
    dsp::WriteResult result = device.write(seven, 7);  // 13 more would be 1 048 583
    EXPECT_FALSE(result.ok || result.fatal);
    EXPECT_EQ(result.message, "虚拟硬件回环队列满：上一批还没被采完");
    // One frame drains 8 bytes, leaving 1 048 562. The 13 bytes of the next write bring it to 1
    // 048 575, which just fits.
    vstream::readFrames(device, layout, 1);
    EXPECT_TRUE(device.write(seven, 7).ok);
    device.setInfoLoopback(0, true);  // empties the queue
    // Fifteen large messages would not fit beside the old content, so their success proves that
    // the queue was emptied.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(device.write(big.data(), 65535).ok);
}

TEST(VirtualDevice, ReadLimitsAndCounters) {
    const FrameLayout layout = layoutOf(2);  // 8-byte frames
    VirtualDevice::Config config = vstream::freeRunConfig(layout);
    config.framesPerRead = 10;
    VirtualDevice device;
    uint8_t buffer[1000];
    uint32_t got = 5;
    // A device that was never opened fails the read and still sets the count to zero.
    EXPECT_FALSE(device.read(buffer, sizeof buffer, got, 20));
    EXPECT_EQ(got, 0u);
    openDevice(device, config);
    const struct {
        uint32_t capacity;
        uint32_t bytes;
    } reads[] = {{1000, 80}, {43, 40}, {7, 0}, {8, 8}};
    for (const auto& r : reads) {
        EXPECT_TRUE(device.read(buffer, r.capacity, got, 20));
        EXPECT_EQ(got, r.bytes) << r.capacity;
    }
    // The sum of the four reads: 80 + 40 + 0 + 8.
    EXPECT_EQ(device.producedBytes(), 128u);
    EXPECT_EQ(device.maxReadChunkBytes(), 0u);
    EXPECT_EQ(device.deviceDetail(), "");
    openDevice(device, config);
    // The counter belongs to one opening and starts again at zero.
    EXPECT_EQ(device.producedBytes(), 0u);

    // Zero frames per read is accepted: reads succeed, stay empty and return at once.
    config.framesPerRead = 0;
    openDevice(device, config);
    // No sleep: a hundred reads take far less than the hundred milliseconds of sleeping ones.
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(device.read(buffer, sizeof buffer, got, 20));
        EXPECT_EQ(got, 0u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    device.close();
    EXPECT_FALSE(device.read(buffer, sizeof buffer, got, 20));
}

// With freeRun off, frames fall due by the clock, one per 50 µs or 20 per millisecond. The bounds
// are wide on purpose, since a loaded machine may delay any step.
TEST(VirtualDevice, PacingFollowsTheClockAndRebaseSkipsTheStoppedTime) {
    const FrameLayout layout = layoutOf(1);  // 6-byte frames
    VirtualDevice::Config config = vstream::freeRunConfig(layout, 50);
    config.freeRun = false;
    config.framesPerRead = 128;
    VirtualDevice device;
    openDevice(device, config);
    // Room for 4096 frames, so framesPerRead, not the buffer, is what limits a read to 128.
    std::vector<uint8_t> buffer(6 * 4096);
    uint32_t got = 0;
    // Reads until the time is up and returns the frames received; largest reports the biggest
    // single read, which shows whether the device is catching up.
    const auto readAll = [&](std::chrono::milliseconds span, uint32_t& largest) {
        uint64_t frames = 0;
        largest = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_TRUE(device.read(buffer.data(), uint32_t(buffer.size()), got, 20));
            frames += got / 6;
            largest = std::max(largest, got / 6);
        }
        return frames;
    };
    uint32_t largest = 0;
    const uint64_t first = readAll(std::chrono::milliseconds(200), largest);
    EXPECT_LE(largest, 128u);
    // The allowance is asked for after the reads and grows with time, so it can only be at or
    // above what was delivered.
    EXPECT_LE(first, device.allowedFrames());
    EXPECT_GT(first, 2000u);  // 4000 are due in 200 ms
    // The extra 200 frames stand for 10 ms by which the last read may overrun the span.
    EXPECT_LE(first, 4000u + 200u);

    // Stopped for 300 ms (6000 frames' worth): without a rebase the reads catch up in bursts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(device.read(buffer.data(), uint32_t(buffer.size()), got, 20));
    // The backlog is handed out in reads of at most 128 frames, so a long stop cannot cause one
    // huge read.
    EXPECT_EQ(got, 128u * 6);
    readAll(std::chrono::milliseconds(20), largest);
    // 6000 frames of backlog need about 47 full reads, so the next reads still hit the limit.
    EXPECT_EQ(largest, 128u);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Moves the pacing to the present, so the frames that fell due during the pause are not
    // delivered afterwards.
    device.rebaseClock();
    EXPECT_TRUE(device.read(buffer.data(), uint32_t(buffer.size()), got, 20));
    // 20 frames are one millisecond's worth, far below the 128 that a remaining backlog would
    // give.
    EXPECT_LE(got / 6, 20u);  // only what fell due since this read
}

}  // namespace
