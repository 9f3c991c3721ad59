#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/DerivedPipeline.h"
#include "dsp/processing/PowerAnalysis.h"
#include "dsp/sources/PowerSignal.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace {

using namespace dsp;
using derivedtest::raw;

constexpr double kPi = 3.14159265358979323846;

// Four-wire group on raw channels 0..2 (voltages) and 3..5 (currents).
PowerConfig fourWire() {
    PowerConfig c;
    c.wiring = 1;
    c.voltage_inputs = {raw(0), raw(1), raw(2)};
    c.current_inputs = {raw(3), raw(4), raw(5)};
    return c;
}

// A balanced three-phase set: phase angle of phase a as a function of time, voltage peak, current
// peak and current lag.
struct ThreePhase {
    std::function<double(double)> angle = [](double t) { return 2 * kPi * 50 * t; };
    double vPeak = 100, iPeak = 10, lag = kPi / 6;

    double sample(int channel, double t) const {
        const int phase = channel % 3;
        const double a = angle(t) - phase * 2 * kPi / 3;
        return channel < 3 ? vPeak * std::cos(a) : iPeak * std::cos(a - lag);
    }
};

// A store with six input channels followed by the stage's outputs, fed in blocks.
struct Bench {
    ChannelStore store;
    PowerAnalysis stage;
    ThreePhase signal;
    double fs = 10000;
    uint64_t fed = 0;

    bool setUp(const PowerConfig& config, uint64_t storeWindow = 1 << 16, uint32_t chunkHint = 1024) {
        std::string error;
        std::vector<std::string> notes;
        if (!stage.setConfig(config, error)) return false;
        store.configure(6 + stage.outputCount(), 0, storeWindow);
        return stage.configure({0, 1, 2, 3, 4, 5}, 6, fs, chunkHint, error, notes);
    }
    void push(uint32_t count) {
        std::vector<float> block(count);
        for (int ch = 0; ch < 6; ++ch) {
            for (uint32_t k = 0; k < count; ++k) block[k] = float(signal.sample(ch, double(fed + k) / fs));
            store.onAnalog(uint16_t(ch), block.data(), count);
        }
        fed += count;
    }
    StageWrite feed(uint32_t count) {
        const uint64_t start = fed;
        push(count);
        return stage.advance(store, start, count);
    }
    // Feeds in blocks until `total` input samples have been given.
    void feedUpTo(uint64_t total, uint32_t block = 500) {
        while (fed < total) feed(uint32_t(std::min<uint64_t>(block, total - fed)));
    }
    const ChannelTrace& out(uint32_t output) const { return *store.trace(6 + output); }
    double at(uint32_t output, uint64_t k) const { return out(output).sampleAt(k); }
    uint32_t index(PowerAnalysis::OutId id) const { return stage.slotOf(id); }
};

void expectWrite(const StageWrite& w, uint64_t first, uint32_t count) {
    EXPECT_EQ(w.first, first);
    EXPECT_EQ(w.count, count);
}

TEST(PowerAnalysis, OutputListFollowsTheChannelTable) {
    const auto outputs = [](PowerConfig c, const std::string& id, const std::string& prefix) {
        PowerAnalysis stage;
        std::string error;
        EXPECT_TRUE(stage.setConfig(c, error, id, prefix)) << error;
        return std::make_pair(stage.outputIds(), stage.outputNames());
    };
    PowerConfig c = fourWire();
    c.outputs = {"dq_zero", "f"};
    auto [ids, names] = outputs(c, "", "");
    EXPECT_EQ(ids, (std::vector<std::string>{"pa_f", "pa_v_d", "pa_v_q", "pa_v_zero_dq"}));
    EXPECT_EQ(names, (std::vector<std::string>{"PA f", "PA Vd", "PA Vq", "PA V0(dq)"}));

    PowerConfig d = fourWire();
    std::tie(ids, names) = outputs(d, "x", "");
    ASSERT_EQ(ids.size(), 12u);
    EXPECT_EQ(ids[0], "x_f");
    EXPECT_EQ(names[0], "X f");
    EXPECT_EQ(ids[11], "x_v_zero_dq");
    std::tie(ids, names) = outputs(d, "pa2", "PA2");
    EXPECT_EQ(ids[3], "pa2_p_pos");
    EXPECT_EQ(names[3], "PA2 P1+");

    PowerConfig t;
    t.voltage_inputs = {raw(0), raw(1)};
    t.current_inputs = {raw(2), raw(3), raw(4)};
    t.outputs = {"third_phase"};
    EXPECT_EQ(outputs(t, "", "").first, (std::vector<std::string>{"pa_v_third"}));
    t.current_inputs.pop_back();
    EXPECT_EQ(outputs(t, "", "").first, (std::vector<std::string>{"pa_v_third", "pa_i_third"}));

    PowerConfig p = fourWire();
    p.outputs = {"power_1459", "p_pos", "f"};
    p.power1459_outputs = {"pa_thd_i", "pa_s_e"};
    PowerAnalysis stage;
    std::string error;
    ASSERT_TRUE(stage.setConfig(p, error));
    EXPECT_EQ(stage.outputIds(), (std::vector<std::string>{"pa_f", "pa_p_pos", "pa_s_e", "pa_thd_i"}));
    EXPECT_EQ(stage.slotOf(PowerAnalysis::OutThdI), 3u);
    EXPECT_EQ(stage.slotOf(PowerAnalysis::OutTheta), PowerAnalysis::kNoOutput);
    EXPECT_TRUE(stage.needsSpectrum());
    EXPECT_TRUE(stage.groupSelected("p_pos"));

    PowerConfig bad = fourWire();
    bad.outputs = {"volts"};
    EXPECT_FALSE(stage.setConfig(bad, error));
    EXPECT_EQ(error, "不认识的电力分析输出组「volts」");
    EXPECT_EQ(stage.outputCount(), 0u);
    EXPECT_EQ(PowerAnalysis::channelTable().size(), 54u);
}

TEST(PowerAnalysis, ConfigureRefusals) {
    PowerAnalysis fresh;
    std::string error;
    std::vector<std::string> notes{"old"};
    ChannelStore store;
    EXPECT_FALSE(fresh.configure({0, 1, 2, 3}, 4, 10000, 1024, error, notes));
    EXPECT_EQ(error, "电力分析没有配置");
    expectWrite(fresh.advance(store, 0, 100), 0, 0);

    PowerConfig c;
    c.voltage_inputs = {raw(0), raw(1)};
    c.current_inputs = {raw(2), raw(3)};
    PowerAnalysis stage;
    ASSERT_TRUE(stage.setConfig(c, error));
    EXPECT_FALSE(stage.configure({0, 1, 2, 3, 4}, 5, 10000, 1024, error, notes));
    EXPECT_EQ(error, "电力分析要 4 路输入，实际给了 5 路");
    EXPECT_FALSE(stage.ready());
    c.outputs.push_back("power_1459");
    ASSERT_TRUE(stage.setConfig(c, error));
    EXPECT_FALSE(stage.configure({0, 1, 2, 3}, 4, 1000, 1024, error, notes));
    EXPECT_EQ(error, "这一组勾了 IEEE 1459 分解，最高谐波次数要在 1~9 之间（当前 1000 S/s、50 Hz）");
    EXPECT_EQ(notes, std::vector<std::string>{error});
    EXPECT_TRUE(stage.configure({0, 1, 2, 3}, 4, 10000, 1024, error, notes));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(notes.empty());
}

TEST(PowerAnalysis, TimingOfPlaceholdersAndMeasurements) {
    PowerConfig c = fourWire();
    c.event_detection = false;
    Bench b;
    ASSERT_TRUE(b.setUp(c));
    EXPECT_EQ(b.stage.windowSamples(), 2100u);
    EXPECT_EQ(b.stage.lagSamples(), 1050u);
    EXPECT_EQ(b.stage.hopSamples(), 25u);
    EXPECT_EQ(b.stage.holdBack(), 0u);
    expectWrite(b.feed(500), 0, 500);
    EXPECT_TRUE(std::isnan(b.at(0, 499)));
    expectWrite(b.feed(1600), 500, 550);
    expectWrite(b.feed(1), 1050, 1);
    EXPECT_NEAR(b.at(0, 1050), 50, 1e-6);
    expectWrite(b.feed(24), 1051, 0);
    expectWrite(b.feed(1), 1051, 25);
    expectWrite(b.feed(100), 1076, 100);
    EXPECT_EQ(b.stage.validFrom(), 1050u);
    for (uint32_t o = 0; o < b.stage.outputCount(); ++o) EXPECT_EQ(b.stage.invalidCount(o), 0u) << o;

    // With event detection the outputs are held back by 30 ms: the measurement centred at 1350,
    // run once input sample 2400 is stored, writes the first of them.
    Bench e;
    ASSERT_TRUE(e.setUp(fourWire()));
    EXPECT_EQ(e.stage.holdBack(), 300u);
    expectWrite(e.feed(2400), 0, 1050);
    expectWrite(e.feed(1), 1050, 1);
}

TEST(PowerAnalysis, BalancedSetAtNominalFrequency) {
    PowerConfig c = fourWire();
    c.outputs = {"f",           "theta",  "p_total",         "p_pos",   "q_pos",
                 "s_pos",       "p_neg",  "alpha_beta_zero", "dq_zero", "sequence_alpha_beta",
                 "sequence_dq", "p_inst", "q_inst"};
    Bench b;
    ASSERT_TRUE(b.setUp(c));
    b.feedUpTo(8000);
    const uint64_t k0 = 3000;
    const double vRms = 100 / std::sqrt(2.0), iRms = 10 / std::sqrt(2.0);
    for (uint64_t k = k0; k < k0 + 200; k += 7) {
        const double t = k / b.fs;
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutF), k), 50, 1e-4);
        EXPECT_NEAR(std::remainder(b.at(b.index(PowerAnalysis::OutTheta), k) - 2 * kPi * 50 * t, 2 * kPi), 0, 1e-4);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutPTotal), k), 3 * vRms * iRms * std::cos(kPi / 6), 0.05);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutPPos), k), 3 * vRms * iRms * std::cos(kPi / 6), 0.05);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutQPos), k), 3 * vRms * iRms * std::sin(kPi / 6), 0.05);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutSPos), k), 3 * vRms * iRms, 0.05);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutPNeg), k), 0, 0.01);
        // Per sample: Clarke of the raw phases, and Park with the measured angle.
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVAlpha), k), 100 * std::cos(2 * kPi * 50 * t), 1e-3);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVD), k), 100, 0.01);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVQ), k), 0, 0.01);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVZeroDq), k), 0, 1e-3);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutPInst), k), 1.5 * 100 * 10 * std::cos(kPi / 6), 0.05);
        // Amplitude-invariant components: q = |v||i| sin(lag).
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutQInst), k), 100 * 10 * std::sin(kPi / 6), 0.05);
        // Rebuilt sequence sets: the positive one is the signal itself, the negative one is empty.
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVAlphaPos), k), 100 * std::cos(2 * kPi * 50 * t), 0.01);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVBetaPos), k), 100 * std::sin(2 * kPi * 50 * t), 0.01);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVDPos), k), 100, 0.01);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutIQPos), k), -10 * std::sin(kPi / 6), 0.01);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVDNeg), k), 0, 0.01);
    }
    for (uint32_t o = 0; o < b.stage.outputCount(); ++o) EXPECT_EQ(b.stage.invalidCount(o), 0u) << o;
    EXPECT_FALSE(b.stage.lastEvent().detected);
}

TEST(PowerAnalysis, InterpolationBetweenRecords) {
    // A slow frequency ramp makes neighbouring records differ.
    for (bool interpolate : {true, false}) {
        PowerConfig c = fourWire();
        c.event_detection = false;
        c.interpolate_periodic = interpolate;
        c.outputs = {"f"};
        Bench b;
        b.signal.angle = [](double t) { return 2 * kPi * (50 * t + 0.5 * t * t); };  // 1 Hz/s
        ASSERT_TRUE(b.setUp(c));
        b.feedUpTo(6000);
        // Record centres are 1050 + 25 m: 2050 is a centre, 2051..2074 lie between two.
        const double atCentre = b.at(0, 2050), next = b.at(0, 2075);
        EXPECT_NEAR(next - atCentre, 25 / b.fs, 2e-4);
        for (uint64_t k = 2051; k < 2075; ++k) {
            const double expected = interpolate ? atCentre + (next - atCentre) * (k - 2050) / 25.0 : atCentre;
            EXPECT_NEAR(b.at(0, k), expected, 1e-5) << k;
        }
    }
}

TEST(PowerAnalysis, MeasurementsThatFail) {
    // 61 Hz is more than 10 Hz from nominal: nothing past the placeholders while the stream runs.
    PowerConfig c = fourWire();
    c.event_detection = false;
    Bench off;
    off.signal.angle = [](double t) { return 2 * kPi * 61 * t; };
    ASSERT_TRUE(off.setUp(c));
    off.feedUpTo(6000);
    EXPECT_EQ(off.out(0).samplesWritten(), 1050u);
    EXPECT_EQ(off.stage.validFrom(), 1050u);
    expectWrite(off.stage.finalize(off.store), 1050, 4950);
    EXPECT_EQ(off.stage.validFrom(), 6000u);
    EXPECT_TRUE(std::isnan(off.at(0, 5999)));
    expectWrite(off.stage.advance(off.store, 6000, 10), 6000, 0);
    off.stage.reset();
    off.store.reset();
    off.fed = 0;
    expectWrite(off.feed(300), 0, 300);

    // A store that cannot hold a whole window fails every measurement.
    Bench small;
    ASSERT_TRUE(small.setUp(c, 2048));
    small.feedUpTo(6000);
    EXPECT_EQ(small.out(0).samplesWritten(), 1050u);

    // A stream shorter than the lag.
    Bench shortStream;
    ASSERT_TRUE(shortStream.setUp(c));
    shortStream.feed(700);
    expectWrite(shortStream.stage.finalize(shortStream.store), 700, 0);
    EXPECT_EQ(shortStream.stage.validFrom(), 700u);

    // After good measurements, a stretch at 61 Hz leaves the windowed and record outputs NaN and
    // counted, while the outputs computed from the raw samples stay valid.
    PowerConfig d = fourWire();
    d.event_detection = false;
    d.outputs = {"f", "p_pos", "alpha_beta_zero", "dq_zero"};
    Bench mixed;
    mixed.signal.angle = [](double t) { return t < 0.4 ? 2 * kPi * 50 * t : 2 * kPi * (50 * 0.4 + 61 * (t - 0.4)); };
    ASSERT_TRUE(mixed.setUp(d));
    mixed.feedUpTo(12000);
    mixed.stage.finalize(mixed.store);
    EXPECT_NEAR(mixed.at(0, 2000), 50, 1e-4);
    const uint64_t k = 8000;  // every window around it lies in the 61 Hz stretch
    EXPECT_TRUE(std::isnan(mixed.at(mixed.index(PowerAnalysis::OutF), k)));
    EXPECT_TRUE(std::isnan(mixed.at(mixed.index(PowerAnalysis::OutPPos), k)));
    EXPECT_TRUE(std::isnan(mixed.at(mixed.index(PowerAnalysis::OutVD), k)));
    EXPECT_FALSE(std::isnan(mixed.at(mixed.index(PowerAnalysis::OutVAlpha), k)));
    EXPECT_GT(mixed.stage.invalidCount(mixed.index(PowerAnalysis::OutF)), 5000u);
    EXPECT_EQ(mixed.stage.invalidCount(mixed.index(PowerAnalysis::OutVAlpha)), 0u);
}

TEST(PowerAnalysis, FinalizeHoldsTheNewestRecord) {
    PowerConfig c = fourWire();
    c.event_detection = false;
    c.outputs = {"f", "p_pos", "sequence_alpha_beta"};
    Bench b;
    ASSERT_TRUE(b.setUp(c));
    b.feedUpTo(5000);
    const uint64_t before = b.out(0).samplesWritten();
    const StageWrite w = b.stage.finalize(b.store);
    EXPECT_EQ(w.first, before);
    EXPECT_EQ(w.first + w.count, 5000u);
    // Held frequency and power, and the positive-sequence set extrapolated with its frequency.
    for (uint64_t k = 4990; k < 5000; ++k) {
        EXPECT_NEAR(b.at(0, k), 50, 1e-4);
        EXPECT_NEAR(b.at(1, k), 3 * 50 * 5 * std::cos(kPi / 6) * 2, 0.1);
        EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutVAlphaPos), k), 100 * std::cos(2 * kPi * 50 * k / b.fs), 0.01);
    }
    expectWrite(b.stage.finalize(b.store), 5000, 0);
}

// A phase jump and a frequency step in one stream: the frequency output follows the step, and the
// held event describes it.
TEST(PowerAnalysis, TracksAFrequencyStepAndAPhaseJump) {
    const double jumpAt = 0.8, stepAt = 2.0, jump = 12 * kPi / 180;
    Bench b;
    b.signal.angle = [=](double t) {
        double a = 2 * kPi * 50 * t;
        if (t > jumpAt) a += jump;
        if (t > stepAt) a += 2 * kPi * 1.0 * (t - stepAt);
        return a;
    };
    ASSERT_TRUE(b.setUp(fourWire()));
    b.feedUpTo(uint64_t(1.4 * b.fs), 250);
    EventFit first = b.stage.lastEvent();
    ASSERT_TRUE(first.detected);
    EXPECT_TRUE(first.kind & EventFit::PhaseJump);
    EXPECT_NEAR(first.t0, jumpAt, 0.003);
    EXPECT_NEAR(first.phaseJumpDeg, 12, 0.5);
    EXPECT_NEAR(first.f1 - first.f0, 0, 0.1);

    b.feedUpTo(uint64_t(3.0 * b.fs), 250);
    const EventFit& step = b.stage.lastEvent();
    ASSERT_TRUE(step.detected);
    EXPECT_TRUE(step.kind & EventFit::FrequencyStep);
    EXPECT_NEAR(step.t0, stepAt, 0.01);
    EXPECT_NEAR(step.f0, 50, 0.05);
    EXPECT_NEAR(step.f1, 51, 0.05);
    EXPECT_GT(step.confidence, 0.5);
    // The frequency output: 50 Hz before, 51 Hz after, and the fitted model inside the event's
    // window once the event was confirmed (outputs written before that follow the records).
    const uint32_t f = b.index(PowerAnalysis::OutF);
    EXPECT_NEAR(b.at(f, uint64_t(1.7 * b.fs)), 50, 0.01);
    EXPECT_NEAR(b.at(f, uint64_t(2.5 * b.fs)), 51, 0.01);
    for (double t : {2.06, 2.08, 2.12})
        EXPECT_NEAR(b.at(f, uint64_t(t * b.fs)), step.frequencyAt(uint64_t(t * b.fs) / b.fs), 1e-4) << t;
    // The theta output follows the signal outside the windows that straddle the step and never
    // jumps by a turn near it.
    const uint32_t theta = b.index(PowerAnalysis::OutTheta);
    for (double t = 1.9; t < 2.6; t += 0.01) {
        const uint64_t k = uint64_t(t * b.fs);
        const double error = std::remainder(b.at(theta, k) - b.signal.angle(k / b.fs), 2 * kPi);
        EXPECT_NEAR(error, 0, t < 1.92 || t > 2.14 ? 0.005 : 0.2) << t;
    }
}

// Without event detection, or with a one-cycle window that leaves no room for phase points, the
// same jump is never reported.
TEST(PowerAnalysis, NoEventsWithoutDetectionOrRoomForPhasePoints) {
    PowerConfig off = fourWire(), oneCycle = fourWire();
    off.event_detection = false;
    oneCycle.window_cycles = 1;
    oneCycle.hop_cycles = 0.125;
    for (const PowerConfig& c : {off, oneCycle}) {
        Bench b;
        b.signal.angle = [](double t) { return 2 * kPi * 50 * t + (t > 0.5 ? 0.5 : 0.0); };
        ASSERT_TRUE(b.setUp(c));
        b.feedUpTo(10000, 250);
        EXPECT_FALSE(b.stage.lastEvent().detected);
        EXPECT_EQ(b.stage.lastEvent().t0, 0.0);
    }
}

// With the top harmonic order a sample rate of 4010 S/s carries at 50 Hz, a frequency of 50.2 Hz
// puts that order above fs/2: the stage keeps measuring with the harmonics below it.
TEST(PowerAnalysis, TopHarmonicAboveHalfTheSampleRateKeepsMeasuring) {
    PowerConfig c = fourWire();
    c.event_detection = false;
    c.outputs = {"f", "power_1459"};
    c.harmonic_order = powerMaxHarmonic(4010, 50, 128);
    ASSERT_EQ(c.harmonic_order, 40u);
    Bench b;
    b.fs = 4010;
    b.signal.angle = [](double t) { return 2 * kPi * 50.2 * t; };
    ASSERT_TRUE(b.setUp(c));
    b.feedUpTo(4000);
    ASSERT_GT(b.out(0).samplesWritten(), 2000u);
    const uint64_t k = 1500;
    EXPECT_NEAR(b.at(0, k), 50.2, 1e-3);
    EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutSE), k), 3 * 50 * 5 * 2, 0.5);
    EXPECT_NEAR(b.at(b.index(PowerAnalysis::OutPfE), k), std::cos(kPi / 6), 1e-3);
    for (uint32_t o = 0; o < b.stage.outputCount(); ++o) EXPECT_EQ(b.stage.invalidCount(o), 0u) << o;
}

// The virtual device's power test signal with a phase jump and then a frequency step injected, through
// the derived pipeline: the frequency output shows the step, and the stage's event the disturbances.
TEST(PowerAnalysis, VirtualPowerSignalThroughThePipeline) {
    const double fs = 10000;
    PowerSignalRuntime signal;
    signal.reset(PowerSignalConfig{}, fs, -1e6, 1e6);
    PowerInject jump;
    jump.kind = PowerInjectKind::Fundamental;
    jump.target = kInjectBoth;
    jump.phaseDeg = {15, 15, 15};
    jump.fundamentalTransitionMs = 0;
    PowerInject step;
    step.kind = PowerInjectKind::Frequency;
    step.frequencyHz = 51;
    step.frequencyTransitionMs = 0;

    PowerAnalysis stage;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(stage.setConfig(fourWire(), error, "pa", "PA"));
    DerivedPipeline pipeline;
    const std::vector<PowerStageSpec> specs{{"pa", "PA", {raw(0), raw(1), raw(2), raw(3), raw(4), raw(5)}, &stage}};
    ASSERT_TRUE(pipeline.configure({}, 6, fs, 1024, specs, error, problems)) << error;
    ChannelStore store;
    store.configure(pipeline.rawChannelCount() + pipeline.outputCount(), 0, 1 << 16);
    const uint32_t frequencySlot = pipeline.rawChannelCount() + stage.slotOf(PowerAnalysis::OutF);

    EventFit afterJump;
    std::vector<float> block[6];
    for (uint64_t first = 0; first < uint64_t(3 * fs); first += 500) {
        if (first == uint64_t(0.8 * fs)) {
            ASSERT_TRUE(signal.queue(jump, 0, 0, first, error)) << error;
        }
        if (first == uint64_t(2.0 * fs)) {
            afterJump = pipeline.powerEvent(0);
            ASSERT_TRUE(signal.queue(step, 0, 0, first, error)) << error;
        }
        for (auto& b : block) b.resize(500);
        for (uint32_t k = 0; k < 500; ++k) {
            double out[kPowerChannels];
            signal.sample(first + k, out);
            for (int ch = 0; ch < 6; ++ch) block[ch][k] = float(out[ch]);
        }
        for (uint16_t ch = 0; ch < 6; ++ch) store.onAnalog(ch, block[ch].data(), 500);
        pipeline.compute(store, first, 500);
    }
    pipeline.finalize(store);

    ASSERT_TRUE(afterJump.detected);
    EXPECT_TRUE(afterJump.kind & EventFit::PhaseJump);
    EXPECT_NEAR(afterJump.t0, 0.8, 0.003);
    EXPECT_NEAR(afterJump.phaseJumpDeg, 15, 0.5);
    const EventFit& last = pipeline.powerEvent(0);
    ASSERT_TRUE(last.detected);
    EXPECT_TRUE(last.kind & EventFit::FrequencyStep);
    EXPECT_NEAR(last.t0, 2.0, 0.01);
    EXPECT_NEAR(last.f1 - last.f0, 1.0, 0.05);
    const ChannelTrace& f = *store.trace(frequencySlot);
    EXPECT_EQ(f.samplesWritten(), uint64_t(3 * fs));
    EXPECT_NEAR(f.sampleAt(uint64_t(1.5 * fs)), 50, 0.01);
    EXPECT_NEAR(f.sampleAt(uint64_t(2.6 * fs)), 51, 0.01);
    EXPECT_EQ(pipeline.powerValidFrom(0), stage.lagSamples());
}

}  // namespace
