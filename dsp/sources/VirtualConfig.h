#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/FrameLayout.h"

namespace dsp {

// One added sine harmonic of the virtual waveform; order 0 leaves the slot unused.
struct WaveHarmonic {
    uint32_t order = 0;
    double amplitude = 0;
    double phase = 0;  // cycles of that harmonic

    bool operator==(const WaveHarmonic&) const = default;
};

enum : uint8_t { kWaveTriangle = 0, kWaveSine = 1 };

// The virtual device's periodic waveform and the square waves of its digital bits.
struct WaveConfig {
    uint8_t shape = kWaveTriangle;
    double amplitude = 1000;  // code units of the sample type
    double frequencyHz = 50;
    double phaseStep = 0;  // cycles added per analog channel index
    std::array<WaveHarmonic, 4> harmonics{};
    double digitalFlipHz = 10;
    double digitalPhaseStep = 0;  // cycles added per digital bit index
    double sampleRate = 0;        // sample points per second; set by VirtualDevice::configure
};

// Reproducible uniform noise on chosen analog channels.
struct NoiseConfig {
    bool enabled = false;
    double lo = 0;
    double hi = 0;
    uint64_t seed = 0;
    std::vector<uint32_t> channels;

    bool operator==(const NoiseConfig&) const = default;
};

// A spike to inject: `count` sample points of `value` from the first point of the next frame.
struct SpikeSpec {
    bool analog = true;  // false: a digital bit
    uint32_t channel = 0;
    uint64_t startSample = 0;  // set by the device when the spike becomes active
    uint32_t count = 0;
    double value = 0;  // code value, or 0 / 1 for a digital bit
};

// Lowest and highest code of a sample type; leaves both alone for an unknown type.
void virtualCodeRange(SampleType type, double& lowest, double& highest);
// The value as the sample type carries it: integers rounded half away from zero and clamped.
double quantizeToType(double value, SampleType type);
// Amplitude plus the positive amplitudes of the harmonic slots in use.
double virtualWavePeak(const WaveConfig& wave);
uint32_t virtualHarmonicCount(const WaveConfig& wave);
// Whether the channel is in the noise list; the enabled flag is not consulted.
bool noiseSelected(const NoiseConfig& noise, uint32_t channel);

}  // namespace dsp
