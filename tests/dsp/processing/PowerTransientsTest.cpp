#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/PowerAnalysis.h"
#include "dsp/sources/PowerSignal.h"
#include "dsp/sources/VirtualBlocks.h"
#include "tests/dsp/processing/DerivedFixtures.h"

// Spikes, sags and phase steps on the virtual device's power test signal (its defaults: 50 Hz,
// 311 V and 14.1 A peaks, currents 30 degrees behind), measured by a power group from every
// position of the transient in the window, as a stream sweeps past it.
namespace {

using namespace dsp;
using derivedtest::raw;

constexpr double kFs = 10000;
constexpr uint64_t kStream = 5000;
constexpr double kLargestPowerFactor = 1 + 1e-5;  // 1 within rounding

struct Transient {
    const char* name;
    PowerWiring wiring;
    std::vector<SpikeSpec> spikes;  // start samples absolute
    // A fundamental disturbance queued at `injectAt` when its kind is not RestoreAll.
    PowerInject inject = restoreNothing();
    uint64_t injectAt = 0;
    // The currents are clean sinusoids at the frequency the windows measure, so Se bounds |P|.
    // Not so where a current is disturbed, nor across a phase step, which moves the measured
    // frequency and leaves the currents no whole number of its cycles.
    bool powerBounded = true;

    static PowerInject restoreNothing() {
        PowerInject none;
        none.kind = PowerInjectKind::RestoreAll;
        return none;
    }
};

SpikeSpec spike(uint32_t channel, uint64_t start, double value = 1000, uint32_t count = 20) {
    SpikeSpec s;
    s.channel = channel;
    s.startSample = start;
    s.count = count;
    s.value = value;
    return s;
}

PowerInject fundamental(uint8_t target, double scale, double phaseDeg, double cycles) {
    PowerInject d;
    d.kind = PowerInjectKind::Fundamental;
    d.target = target;
    d.scale = {scale, scale, scale};
    d.phaseDeg = {phaseDeg, phaseDeg, phaseDeg};
    d.fundamentalCycles = cycles;
    d.fundamentalTransitionMs = 0;
    return d;
}

// The six channels of the stream as the device stores them (Float32).
std::vector<std::vector<float>> synthesize(const Transient& t) {
    PowerSignalConfig settings;
    settings.wiring = t.wiring;
    PowerSignalRuntime signal;
    signal.reset(settings, kFs, -1e6, 1e6);
    std::vector<std::vector<double>> values(kPowerChannels, std::vector<double>(kStream));
    for (uint64_t k = 0; k < kStream; ++k) {
        std::string error;
        if (t.inject.kind != PowerInjectKind::RestoreAll && k == t.injectAt) {
            EXPECT_TRUE(signal.queue(t.inject, 0, 0, k, error)) << error;
        }
        double out[kPowerChannels];
        signal.sample(k, out);
        for (uint32_t c = 0; c < kPowerChannels; ++c) values[c][k] = double(float(out[c]));
    }
    std::vector<std::vector<float>> channels(kPowerChannels);
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        applyAnalogSpikes(t.spikes, SampleType::Float32, c, 0, uint32_t(kStream), values[c].data());
        channels[c].assign(values[c].begin(), values[c].end());
    }
    return channels;
}

// Largest magnitude among the samples [first, first + count) of the given channels and of the
// third phase completed from the first two, as the group derives it when only two are given.
double largest(const std::vector<std::vector<float>>& channels, const std::vector<uint32_t>& inputs, uint64_t first,
               uint64_t count) {
    double m = 0;
    for (uint64_t k = first; k < first + count; ++k) {
        for (uint32_t c : inputs) m = std::max(m, std::fabs(double(channels[c][k])));
        if (inputs.size() == 2)
            m = std::max(m, std::fabs(double(channels[inputs[0]][k]) + double(channels[inputs[1]][k])));
    }
    return m;
}

// The largest value seen and where; a NaN stays.
struct Worst {
    double value = 0;
    uint64_t at = 0;
    void see(double v, uint64_t where) {
        if (std::isnan(value) || !(std::isnan(v) || v > value)) return;
        value = v;
        at = where;
    }
};

TEST(PowerTransients, EveryRecordStaysNearTheTrueFrequencyAndWithinItsBounds) {
    const PowerWiring four = PowerWiring::FourWire, three = PowerWiring::ThreeWire;
    const Transient table[] = {
        {"spike on Ua", four, {spike(0, 2500)}},
        {"negative spike on Ub", four, {spike(1, 2510, -1000)}},
        {"spike on all three voltages", four, {spike(0, 2500), spike(1, 2500), spike(2, 2500)}},
        {"spikes of one phase a cycle apart", four, {spike(0, 2300), spike(0, 2500), spike(0, 2700)}},
        {"spike on Ia", four, {spike(3, 2500, 100)}, Transient::restoreNothing(), 0, false},
        {"voltage sag to 30 % for three cycles", four, {}, fundamental(kInjectVoltages, 0.3, 0, 3), 2500},
        {"sag of voltages and currents", four, {}, fundamental(kInjectBoth, 0.3, 0, 3), 2500, false},
        {"voltage phase step of 30 degrees", four, {}, fundamental(kInjectVoltages, 1, 30, 0), 2500, false},
        {"phase step of 90 degrees", four, {}, fundamental(kInjectBoth, 1, 90, 0), 2500, false},
        {"the first window starts inside a spike", four, {spike(0, 0, 1000, 120)}},
        {"the last windows end inside a sag", four, {}, fundamental(kInjectVoltages, 0.3, 0, 0), 4700},
        {"three-wire: spike on Uab", three, {spike(0, 2500)}},
        {"three-wire: spike on Ia", three, {spike(3, 2500, 100)}, Transient::restoreNothing(), 0, false},
        {"three-wire: voltage sag", three, {}, fundamental(kInjectVoltages, 0.3, 0, 3), 2500},
        {"three-wire: phase step of 30 degrees", three, {}, fundamental(kInjectBoth, 1, 30, 0), 2500, false},
    };
    for (const Transient& t : table) {
        SCOPED_TRACE(t.name);
        const bool fourWire = t.wiring == four;
        PowerConfig config;
        config.wiring = fourWire ? 1 : 0;
        const std::vector<uint32_t> voltages = fourWire ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0, 1};
        const std::vector<uint32_t> currents = fourWire ? std::vector<uint32_t>{3, 4, 5} : std::vector<uint32_t>{3, 4};
        for (uint32_t c : voltages) config.voltage_inputs.push_back(raw(c));
        for (uint32_t c : currents) config.current_inputs.push_back(raw(c));
        config.outputs = defaultPowerOutputs();
        config.outputs.push_back("power_1459");
        PowerAnalysis stage;
        std::string error;
        std::vector<std::string> notes;
        ASSERT_TRUE(stage.setConfig(config, error)) << error;
        ChannelStore store;
        store.configure(kPowerChannels + stage.outputCount(), 0, 1 << 16);
        std::vector<uint32_t> slots = voltages;
        slots.insert(slots.end(), currents.begin(), currents.end());
        ASSERT_TRUE(stage.configure(slots, kPowerChannels, kFs, 1024, error, notes)) << error;

        const std::vector<std::vector<float>> channels = synthesize(t);
        const uint64_t hop = stage.hopSamples(), lag = stage.lagSamples(), window = stage.windowSamples();
        uint64_t records = 0, lastCentre = 0, invalid = 0;
        Worst frequencyError, voltageRatio, currentRatio, powerFactor;
        for (uint64_t first = 0; first < kStream; first += hop) {
            const uint32_t count = uint32_t(std::min(hop, kStream - first));
            for (uint32_t c = 0; c < kPowerChannels; ++c)
                store.onAnalog(uint16_t(c), channels[c].data() + first, count);
            stage.advance(store, first, count);
            const PowerAnalysis::MeasRecord* record = stage.newestRecord();
            if (!record || (records > 0 && record->centre == lastCentre)) continue;
            ++records;
            const uint64_t c = lastCentre = record->centre;
            if (!record->valid) {
                ++invalid;
                continue;
            }
            frequencyError.see(std::fabs(record->frequency - 50), c);
            const PowerMeasure& m = stage.newestMeasure();
            const Ieee1459Values& e = m.ieee;
            const double vMax = largest(channels, voltages, c - lag, window + 1);
            const double iMax = largest(channels, currents, c - lag, window + 1) * (fourWire ? 2 : 1);
            voltageRatio.see(std::max(e.ve, e.ve1) / vMax, c);
            currentRatio.see(std::max(e.ie, e.ie1) / iMax, c);
            if (t.powerBounded) powerFactor.see(std::fabs(m.meanP) / e.se, c);
        }
        EXPECT_EQ(invalid, 0u);
        // A phase step moves the frequency of the windows holding it by up to step / 360 degrees
        // times fs / g (2.5 Hz for 90 degrees); a wrong multiple of fs / g is 10 Hz off.
        EXPECT_LE(frequencyError.value, 3.0) << "at centre " << frequencyError.at;
        EXPECT_LE(voltageRatio.value, 1.0) << "at centre " << voltageRatio.at;
        EXPECT_LE(currentRatio.value, 1.0) << "at centre " << currentRatio.at;
        EXPECT_LE(powerFactor.value, kLargestPowerFactor) << "at centre " << powerFactor.at;
        EXPECT_EQ(records, (kStream - window - 1) / hop + 1);
        stage.finalize(store);
        if (t.powerBounded) {
            const ChannelTrace& pf = *store.trace(kPowerChannels + stage.slotOf(PowerAnalysis::OutPfE));
            uint64_t outside = 0;  // NaN too
            for (uint64_t k = lag; k < kStream; ++k) outside += !(std::fabs(pf.sampleAt(k)) <= kLargestPowerFactor);
            EXPECT_EQ(outside, 0u);
        }
    }
}

}  // namespace
