/*
 * Drives a three-phase signal runtime sample by sample and compares its outputs with sines
 * computed here, while disturbances are queued between samples. An injection is checked first,
 * then booked to start at the index that directly follows the last sample made. At the usual 10000
 * samples per second and 50 Hz a cycle is 200 samples and a millisecond is 10, which is where the
 * expected offsets come from. The last test checks the parameter rules without a runtime.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/sources/PowerSignal.h"
#include "tests/dsp/sources/PowerInjects.h"

namespace {

using dsp::PowerInject;
using dsp::PowerInjectKind;
using injects::frequency;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
// Peaks of the default configuration, not rms values: the checks multiply them directly by a sine.
constexpr double kVoltage = 311.1269837;
constexpr double kCurrent = 14.1421356;

// A runtime fed with consecutive sample indices, as the device feeds it.
struct Signal {
    explicit Signal(dsp::PowerSignalConfig config = {}, double fs = 10000) { runtime.reset(config, fs, -32768, 32767); }
    // After a run, out holds the sample at next - 1, the index the checks use for their expected
    // sine.
    void run(uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) runtime.sample(next++, out);
    }
    std::string queue(const PowerInject& inject, double noiseUpper = 0, double noiseLower = 0) {
        std::string error;
        return runtime.queue(inject, noiseUpper, noiseLower, next, error) ? "ok" : error;
    }
    dsp::PowerInjectionStatus status() const { return runtime.status(next); }

    dsp::PowerSignalRuntime runtime;
    uint64_t next = 0;
    // Voltages a, b, c come first, then the currents in the same order.
    double out[6] = {};
};

// With cycles 0 the change holds until it is restored, and with transitionMs 0 it is a jump.
PowerInject fundamental(uint8_t target, double scale, double cycles, double transitionMs) {
    PowerInject inject;
    inject.kind = PowerInjectKind::Fundamental;
    inject.target = target;
    inject.scale = {scale, scale, scale};
    inject.fundamentalCycles = cycles;
    inject.fundamentalTransitionMs = transitionMs;
    return inject;
}

// A row is order, percent of the fundamental peak, phase in degrees and cycles; order 0 leaves the
// slot unused and cycles 0 holds.
PowerInject harmonics(std::array<dsp::PowerHarmonicInject, 4> voltage,
                      std::array<dsp::PowerHarmonicInject, 4> current) {
    PowerInject inject;
    inject.kind = PowerInjectKind::Harmonics;
    inject.harmonics.voltage = voltage;
    inject.harmonics.current = current;
    return inject;
}

PowerInject kindOnly(PowerInjectKind kind) {
    PowerInject inject;
    inject.kind = kind;
    return inject;
}

TEST(PowerInjection, FundamentalDipRampsInHoldsAndRampsBack) {
    Signal signal;
    // 37 is not a multiple of the 200-sample cycle, so the dip starts in mid-wave and a phase
    // counted from the injection would be caught.
    signal.run(37);
    const uint64_t s = signal.next;
    ASSERT_EQ(signal.queue(fundamental(dsp::kInjectVoltages, 0.5, 10, 10)), "ok");
    const dsp::PowerInjectionStatus booked = signal.status();
    EXPECT_TRUE(booked.valid);
    EXPECT_TRUE(booked.channelHeld[0] && booked.channelHeld[2] && !booked.channelHeld[3]);
    EXPECT_DOUBLE_EQ(booked.scale[1], 0.5);
    EXPECT_DOUBLE_EQ(booked.channelRemaining[0], 10);

    // 10 cycles are 2000 samples and 10 ms are 100. The way in is part of the 2000, the way back
    // comes after them: offset 50 gives 1 - 0.5 * 50 / 100 = 0.75, and so does 2050.
    const struct {
        uint64_t offset;
        double factor;
    } points[] = {{0, 1},      {50, 0.75},   {100, 0.5}, {1000, 0.5}, {1999, 0.5},
                  {2000, 0.5}, {2050, 0.75}, {2100, 1},  {2500, 1}};
    for (const auto& p : points) {
        // Makes the row's offset the last sample produced. The offsets must rise, as the unsigned
        // difference would otherwise wrap to a huge count.
        signal.run(s + p.offset + 1 - signal.next);
        EXPECT_DOUBLE_EQ(signal.runtime.channelAmpAt(0, s + p.offset), p.factor) << p.offset;
        EXPECT_DOUBLE_EQ(signal.runtime.channelAmpAt(3, s + p.offset), 1) << p.offset;  // currents untouched
        // Time runs from sample 0, not from the injection. Phase b lags by 120 degrees and its
        // current by another 30.
        const double wt = 2 * kPi * 50 * double(s + p.offset) / 10000;
        EXPECT_NEAR(signal.out[1], p.factor * kVoltage * std::sin(wt - 120 * kDeg), 1e-6) << p.offset;
        EXPECT_NEAR(signal.out[4], kCurrent * std::sin(wt - 150 * kDeg), 1e-6) << p.offset;
        // Half of the 2000 samples are left here: 1000 / 200 = 5 cycles.
        if (p.offset == 1000) {
            EXPECT_DOUBLE_EQ(signal.runtime.status(s + 1000).channelRemaining[0], 5);
        }
    }
    EXPECT_FALSE(signal.status().channelHeld[0]);
    EXPECT_DOUBLE_EQ(signal.status().scale[0], 1);
}

TEST(PowerInjection, HeldDisturbanceLastsUntilRestored) {
    Signal signal;
    PowerInject shift = fundamental(dsp::kInjectBoth, 1.2, 0, 0);
    shift.phaseDeg = {10, 20, 30};
    ASSERT_EQ(signal.queue(shift), "ok");
    // 100 cycles, to show that the hold does not run out; the -1 below stands for no end.
    signal.run(20000);
    EXPECT_DOUBLE_EQ(signal.runtime.channelAmpAt(5, signal.next - 1), 1.2);
    dsp::PowerInjectionStatus status = signal.status();
    EXPECT_DOUBLE_EQ(status.channelRemaining[4], -1);
    EXPECT_NEAR(status.phaseDeg[5], 30, 1e-12);
    const double wt = 2 * kPi * 50 * double(signal.next - 1) / 10000;
    EXPECT_NEAR(signal.out[2], 1.2 * kVoltage * std::sin(wt + 120 * kDeg + 30 * kDeg), 1e-6);

    PowerInject restore = fundamental(dsp::kInjectCurrents, 1, 0, 10);
    restore.restoreFundamental = true;
    ASSERT_EQ(signal.queue(restore), "ok");
    // The 10 ms way back takes 100 samples, so the factor is 1 at the next index, which has not
    // been sampled yet.
    signal.run(100);
    EXPECT_DOUBLE_EQ(signal.runtime.channelAmpAt(3, signal.next), 1);
    EXPECT_DOUBLE_EQ(signal.runtime.channelAmpAt(0, signal.next), 1.2);  // voltages were not targeted
    status = signal.status();
    EXPECT_DOUBLE_EQ(status.scale[3], 1);
    EXPECT_DOUBLE_EQ(status.scale[0], 1.2);

    ASSERT_EQ(signal.queue(kindOnly(PowerInjectKind::RestoreAll)), "ok");
    signal.run(1);  // restoring everything jumps at once
    EXPECT_DOUBLE_EQ(signal.runtime.channelAmpAt(0, signal.next - 1), 1);
    EXPECT_FALSE(signal.status().channelHeld[0]);
    EXPECT_NEAR(signal.out[0], kVoltage * std::sin(2 * kPi * 50 * double(signal.next - 1) / 10000), 1e-6);
}

TEST(PowerInjection, HarmonicTableReplacesTheLastOneAtOnce) {
    Signal signal;
    ASSERT_EQ(signal.queue(harmonics({{{5, 10, 30, 0}}}, {})), "ok");
    for (int i = 0; i < 300; ++i) {
        signal.run(1);
        const double wt = 2 * kPi * 50 * double(signal.next - 1) / 10000;
        for (uint32_t c = 0; c < 3; ++c) {
            // The harmonic multiplies the phase's own angle, so on phase b the 5th is shifted by 5
            // * -120 = -600 degrees, the same as 120, plus its own 30.
            const double theta = wt + (c == 0 ? 0 : c == 1 ? -120 : 120) * kDeg;
            ASSERT_NEAR(signal.out[c], kVoltage * (std::sin(theta) + 0.1 * std::sin(5 * theta + 30 * kDeg)), 1e-6);
        }
    }
    dsp::PowerInjectionStatus status = signal.status();
    ASSERT_EQ(status.harmonicCount, 1u);
    EXPECT_TRUE(status.harmonics[0].voltage);
    EXPECT_EQ(status.harmonics[0].order, 5u);
    EXPECT_DOUBLE_EQ(status.harmonics[0].remaining, -1);

    // Only a 3rd on the currents, lasting 2 cycles: the 5th goes at once.
    ASSERT_EQ(signal.queue(harmonics({}, {{{0, 0, 0, 0}, {3, 20, 0, 2}}})), "ok");
    const uint64_t start = signal.next;
    for (int i = 0; i < 500; ++i) {
        signal.run(1);
        const uint64_t s = signal.next - 1;
        const double wt = 2 * kPi * 50 * double(s) / 10000;
        ASSERT_NEAR(signal.out[0], kVoltage * std::sin(wt), 1e-6);
        const double theta = wt - 30 * kDeg;
        const double third = s < start + 400 ? 0.2 * kCurrent * std::sin(3 * theta) : 0;
        ASSERT_NEAR(signal.out[3], kCurrent * std::sin(theta) + third, 1e-6) << s - start;
        if (s == start + 100) {
            status = signal.runtime.status(s);
            ASSERT_EQ(status.harmonicCount, 1u);
            EXPECT_FALSE(status.harmonics[0].voltage);
            EXPECT_DOUBLE_EQ(status.harmonics[0].percent, 20);
            // 300 of the 400 samples remain: 300 / 200 = 1.5 cycles.
            EXPECT_DOUBLE_EQ(status.harmonics[0].remaining, 1.5);
        }
    }
    EXPECT_EQ(signal.status().harmonicCount, 0u);
}

// Phase of the undisturbed voltage a after sampling with the given frequency per sample.
struct PhaseTrack {
    double acc = 0;
    // The phase is advanced after the comparison, so the frequency at sample s acts on s + 1;
    // adding up increments keeps the wave continuous when the frequency changes.
    void step(double hz) { acc = std::fmod(acc + 2 * kPi * hz / 10000, 2 * kPi); }
};

TEST(PowerInjection, FrequencyMovesChangeSpeedNeverPosition) {
    Signal signal;
    PhaseTrack track;
    // A failing ASSERT_NEAR in here returns from the lambda only; the test body goes on.
    const auto runAndCompare = [&](uint64_t count, auto frequencyAt) {
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t s = signal.next;
            signal.run(1);
            ASSERT_NEAR(signal.out[0], kVoltage * std::sin(track.acc), 1e-6) << s;
            track.step(frequencyAt(s));
        }
    };
    const auto nominal = [](uint64_t) { return 50.0; };
    runAndCompare(123, nominal);

    // A step to 49 Hz for 5 cycles (1000 samples), then straight back.
    ASSERT_EQ(signal.queue(frequency(49, 5, 0)), "ok");
    EXPECT_TRUE(signal.status().frequencyHeld);
    EXPECT_DOUBLE_EQ(signal.status().frequencyTarget, 49);
    EXPECT_DOUBLE_EQ(signal.status().frequencyRemaining, 5);
    const uint64_t step = signal.next;
    // The duration is counted in cycles of the nominal 50 Hz: 5 * 200 = 1000 samples, where cycles
    // of 49 Hz would take about 1020.
    runAndCompare(1500, [&](uint64_t s) { return s >= step && s < step + 1000 ? 49.0 : 50.0; });
    EXPECT_FALSE(signal.status().frequencyHeld);

    // A 10 ms (100-sample) ramp to 51 Hz, held.
    ASSERT_EQ(signal.queue(frequency(51, 0, 10)), "ok");
    const uint64_t ramp = signal.next;
    // Climbs 0.01 Hz per sample, from 50 at the first to 50.5 halfway. s - ramp is unsigned, so
    // this holds for s from ramp on.
    const auto ramped = [&](uint64_t s) { return s >= ramp + 100 ? 51.0 : 50.0 + double(s - ramp) / 100; };
    runAndCompare(50, ramped);
    EXPECT_TRUE(signal.status().frequencyRamping);
    runAndCompare(450, ramped);
    EXPECT_FALSE(signal.status().frequencyRamping);
    EXPECT_DOUBLE_EQ(signal.status().frequencyRemaining, -1);
}

TEST(PowerInjection, NothingMayAliasPastNyquist) {
    Signal signal({}, 2000);  // Nyquist 1000 Hz at 50 Hz nominal
    EXPECT_EQ(signal.queue(harmonics({{{21, 5, 0, 0}}}, {})),
              "第 21 次谐波在 1050.000 Hz，超过等效奈奎斯特频率 1000.000 Hz；混叠后不会出现在此频率");
    // 19 * 50 = 950 Hz fits. The harmonic stays held, so a later frequency has to fit it as well:
    // 19 * 53 = 1007 is refused, 19 * 52 = 988 passes.
    ASSERT_EQ(signal.queue(harmonics({{{19, 5, 0, 0}}}, {})), "ok");
    signal.run(1);
    EXPECT_EQ(signal.queue(frequency(53, 0, 0)),
              "第 19 次谐波在 1007.000 Hz，超过等效奈奎斯特频率 1000.000 Hz；混叠后不会出现在此频率");
    EXPECT_EQ(signal.queue(frequency(52, 0, 0)), "ok");
    // The 1040 in the message is 20 * 52; the nominal frequency would give 1000.
    signal.run(1);
    // With 52 Hz in force, a harmonic is checked against 52 Hz.
    EXPECT_EQ(signal.queue(harmonics({}, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {20, 1, 0, 0}}})),
              "第 20 次谐波在 1040.000 Hz，超过等效奈奎斯特频率 1000.000 Hz；混叠后不会出现在此频率");
}

TEST(PowerInjection, PeaksAfterInjectionMustFitTheCodeRange) {
    dsp::PowerSignalConfig config;
    config.voltagePeak = 20000;
    Signal signal(config);
    EXPECT_EQ(signal.queue(fundamental(dsp::kInjectVoltages, 1.7, 0, 0)),
              "注入后电压峰值 34000.000 / 电流峰值 14.142，加噪声后超出该存储类型的取值范围 [-32768.000, 32767.000]；"
              "会被削顶，因此拒绝");
    // 20000 * 1.62 = 32400 would fit alone. Noise of +500 makes 32900, above 32767; in the next
    // check the lower bound makes -32900, below -32768, so both ends count.
    EXPECT_NE(signal.queue(fundamental(dsp::kInjectVoltages, 1.62, 0, 0), 500, -500), "ok");
    EXPECT_NE(signal.queue(fundamental(dsp::kInjectVoltages, 1.62, 0, 0), 0, -500), "ok");
    ASSERT_EQ(signal.queue(fundamental(dsp::kInjectVoltages, 1.5, 0, 0)), "ok");
    signal.run(10);
    // The held swell counts against a later harmonic table: 30000 + 2000 fits, 30000 + 4000 does not.
    EXPECT_EQ(signal.queue(harmonics({{{3, 10, 0, 0}}}, {})), "ok");
    // Percentages refer to the unscaled 20000, as 10 % of 30000 would already break the range with
    // one row. Amplitudes are added regardless of phase.
    EXPECT_NE(signal.queue(harmonics({{{3, 10, 0, 0}, {7, 10, 0, 0}}}, {})), "ok");
    EXPECT_EQ(signal.queue(kindOnly(PowerInjectKind::RestoreAll)), "ok");
}

TEST(PowerInjection, StartMustFollowTheLastSample) {
    dsp::PowerSignalRuntime fresh;
    std::string error;
    EXPECT_FALSE(fresh.queue(kindOnly(PowerInjectKind::RestoreAll), 0, 0, 0, error));
    EXPECT_EQ(error, "三相电力信号尚未初始化");
    EXPECT_FALSE(fresh.status(0).valid);

    Signal signal;
    EXPECT_TRUE(signal.runtime.queue(kindOnly(PowerInjectKind::RestoreAll), 0, 0, 12345, error));  // nothing sampled
    signal.run(100);
    // Samples 0 to 99 exist, so 100 is the index that follows; 105 would leave a gap.
    EXPECT_FALSE(signal.runtime.queue(kindOnly(PowerInjectKind::RestoreAll), 0, 0, 105, error));
    EXPECT_EQ(error, "注入落点不连续：请重试一次");
    EXPECT_TRUE(signal.runtime.queue(kindOnly(PowerInjectKind::RestoreAll), 0, 0, 100, error));
    // The tiny duration becomes 1 sample and not 0, since a duration of 0 means a hold without
    // end. The transition is in ms: 2.5 * 10 = 25 samples.
    EXPECT_EQ(signal.runtime.durationSamples(0.001), 1u);
    EXPECT_EQ(signal.runtime.durationSamples(0), 0u);
    EXPECT_EQ(signal.runtime.tauSamples(2.5), 25u);
}

TEST(PowerInjection, ShapeRefusalsInOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        PowerInject inject;
        std::string expected;
    };
    // Takes a copy, so the base injections below stay valid and a row differs from its base by the
    // edit alone.
    const auto edit = [](PowerInject inject, auto change) {
        change(inject);
        return inject;
    };
    const PowerInject fund = fundamental(0, 1, 0, 10);
    const PowerInject harm = harmonics({}, {});
    const PowerInject freq = frequency(49, 0, 10);
    // Half the sampling rate itself already counts as too high: order 100 gives 100 * 50 = 5000 Hz
    // and is refused, as is a target of 5000.
    const Case cases[] = {
        {"fundamental", fund, "ok"},
        {"target", edit(fund, [](PowerInject& i) { i.target = 3; }), "基波注入的对象只能是电压、电流或两者"},
        {"cycles", edit(fund, [](PowerInject& i) { i.fundamentalCycles = -1; }), "基波注入的持续周期不能为负"},
        {"transition", edit(fund, [&](PowerInject& i) { i.fundamentalTransitionMs = nan; }),
         "基波注入的过渡时长不能为负"},
        {"scale", edit(fund, [](PowerInject& i) { i.scale[2] = 10.5; }), "基波幅值倍率必须在 0~10 之间"},
        {"phase", edit(fund, [&](PowerInject& i) { i.phaseDeg[1] = inf; }), "基波相位偏移必须是有限数"},
        {"clear skips rows",
         edit(harm,
              [](PowerInject& i) {
                  // With clear set the rows are not looked at; order 1 is refused in a row further
                  // down.
                  i.harmonics.clear = true;
                  i.harmonics.voltage[0].order = 1;
              }),
         "ok"},
        {"current row 0 before voltage row 1",
         edit(harm,
              [](PowerInject& i) {
                  // Two faults, and the cycles message wins: row 0 of both tables is checked
                  // before row 1 of either.
                  i.harmonics.current[0].cycles = -1;
                  i.harmonics.voltage[1].percent = -1;
              }),
         "谐波注入的持续周期不能为负"},
        {"percent", edit(harm, [](PowerInject& i) { i.harmonics.voltage[1].percent = -1; }),
         "谐波幅值必须是不小于 0 的有限数"},
        {"harmonic phase", edit(harm, [&](PowerInject& i) { i.harmonics.current[3].phaseDeg = nan; }),
         "谐波相对相位必须是有限数"},
        {"order 1", edit(harm, [](PowerInject& i) { i.harmonics.voltage[2].order = 1; }),
         "谐波阶次只能为 0（该槽位不使用）或不小于 2：1 阶为基波本身"},
        {"order at Nyquist", edit(harm, [](PowerInject& i) { i.harmonics.voltage[0].order = 100; }),
         "第 100 次谐波在 5000.000 Hz，超过等效奈奎斯特频率 5000.000 Hz；混叠后不会出现在此频率"},
        {"frequency cycles", edit(freq, [](PowerInject& i) { i.frequencyCycles = -2; }), "频率注入的持续周期不能为负"},
        {"frequency transition", edit(freq, [](PowerInject& i) { i.frequencyTransitionMs = -2; }),
         "频率注入的过渡时长不能为负"},
        {"restore ignores target",
         edit(freq,
              [&](PowerInject& i) {
                  i.restoreFrequency = true;
                  i.frequencyHz = nan;
              }),
         "ok"},
        {"target at Nyquist", edit(freq, [](PowerInject& i) { i.frequencyHz = 5000; }),
         "目标频率必须大于 0 且小于等效奈奎斯特频率 5000.000 Hz"},
        {"restore all", kindOnly(PowerInjectKind::RestoreAll), "ok"},
        {"unknown kind", kindOnly(static_cast<PowerInjectKind>(9)), "ok"},
    };
    dsp::FrameLayout layout;
    layout.analogChannels = 6;
    for (const Case& c : cases) {
        std::string error;
        const bool ok = dsp::checkPowerInjectShape(c.inject, layout, 10000, 50, error);
        EXPECT_EQ(ok ? "ok" : error, c.expected) << c.name;
    }
    std::string error;
    EXPECT_FALSE(dsp::checkPowerInjectShape(fund, layout, 0, 50, error));
    EXPECT_EQ(error, "采样率/基波频率非法，无法校验注入参数");
    // Each pair breaks one condition: 5 signed channels are too few, 6 unsigned ones have the
    // wrong type.
    for (auto [channels, type] : {std::pair{5u, dsp::SampleType::Int16}, std::pair{6u, dsp::SampleType::Uint16}}) {
        layout.analogChannels = channels;
        layout.sampleType = type;
        EXPECT_FALSE(dsp::checkPowerInjectShape(fund, layout, 10000, 50, error));
        EXPECT_EQ(error, "三相电力注入要求 6 路有符号模拟通道");
    }
}

}  // namespace
