#pragma once

// The real engine acquiring from the virtual device, read through its own display store. A test
// acquires until the store holds what it needs and stops, so the samples stay put while the panel
// and the test's own computation read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"
#include "tests/dsp/engine/EngineTestSupport.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace panelstest {

constexpr double kRate = 10000;      // sample points per second
constexpr double kAmplitude = 8000;  // code units
constexpr double kWaveHz = 50;       // 200 samples a period
constexpr double kFlipHz = 20;       // digital bits: 500 samples a period, high in its first half
constexpr uint64_t kBitPeriod = 500;

// Four Int16 channels (a quarter period apart) and eight digital bits at 10 kHz.
inline dsp::ApplyConfig waveConfig(uint8_t shape, bool freeRun = false) {
    dsp::ApplyConfig config;
    config.layout.analogChannels = 4;
    config.layout.digitalBits = 8;
    config.framePeriodUs = 1e6 / kRate;
    config.windowSeconds = 30;
    config.freeRun = freeRun;
    config.analogNames = {"Ua", "Ub", "Uc", "Ia"};
    config.wave.shape = shape;
    config.wave.amplitude = kAmplitude;
    config.wave.frequencyHz = kWaveHz;
    config.wave.phaseStep = 0.25;
    config.wave.digitalFlipHz = kFlipHz;
    return config;
}

// Six Int16 channels of the 50 Hz three-phase test signal and a power group over them, whose
// outputs (slot 6 on) are published later than the raw channels.
inline dsp::ApplyConfig powerConfig() {
    dsp::ApplyConfig config;
    config.layout.analogChannels = 6;
    config.framePeriodUs = 1e6 / kRate;
    config.virtualSignalKind = 1;
    dsp::PowerGroup group;
    group.id = "pa";
    for (uint32_t ch = 0; ch < 6; ++ch)
        (ch < 3 ? group.config.voltage_inputs : group.config.current_inputs).push_back(derivedtest::raw(ch));
    config.powerGroups = {group};
    return config;
}

inline void applyAndStart(dsp::AcquisitionEngine& engine, const dsp::ApplyConfig& config) {
    ASSERT_EQ(enginetest::run(engine, config), "");
    ASSERT_EQ(enginetest::run(engine, dsp::StartAcquire{}), "");
}

// Acquires until every analog slot holds at least `samples`, then stops.
inline void acquire(dsp::AcquisitionEngine& engine, const dsp::ApplyConfig& config, uint64_t samples) {
    applyAndStart(engine, config);
    ASSERT_TRUE(enginetest::waitFor(
        [&] {
            const dsp::ChannelStore& store = engine.store();
            for (uint32_t slot = 0; slot < store.traceCount(); ++slot)
                if (store.trace(slot)->samplesWritten() < samples) return false;
            return true;
        },
        std::chrono::seconds(30)));
    ASSERT_EQ(enginetest::run(engine, dsp::StopAcquire{}), "");
}

// Statistics of [first, end) of a slot in double precision, straight from the ring.
struct Reference {
    double last = 0, min = 0, max = 0, mean = 0, rms = 0;
    uint64_t count = 0;
};

inline Reference referenceOf(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end) {
    Reference r;
    double sum = 0, squares = 0;
    for (uint64_t i = first; i < end; ++i) {
        const double x = trace.sampleAt(i);
        r.min = r.count == 0 ? x : std::min(r.min, x);
        r.max = r.count == 0 ? x : std::max(r.max, x);
        sum += x;
        squares += x * x;
        r.last = x;
        ++r.count;
    }
    r.mean = sum / double(r.count);
    r.rms = std::sqrt(squares / double(r.count));
    return r;
}

}  // namespace panelstest
