/*
 * Defines which codes a sample type can hold, brings values into them, and derives a few facts
 * from the wave and noise settings. The checks and quantizeToType share one range table, so a
 * limit changed there moves both what is accepted and where values are clamped.
 */
#include "dsp/sources/VirtualConfig.h"

#include <algorithm>
#include <cmath>

namespace dsp {

void virtualCodeRange(SampleType type, double& lowest, double& highest) {
    switch (type) {
        case SampleType::Int16:
            lowest = -32768.0;
            highest = 32767.0;
            break;
        case SampleType::Uint16:
            lowest = 0.0;
            highest = 65535.0;
            break;
        case SampleType::Int32:
            lowest = -2147483648.0;
            highest = 2147483647.0;
            break;
        case SampleType::Uint32:
            lowest = 0.0;
            highest = 4294967295.0;
            break;
        case SampleType::Float32:
            lowest = -1e30;
            highest = 1e30;
            break;
    }
}

double quantizeToType(double value, SampleType type) {
    // Only narrowed to float precision: the ±1e30 range is not applied here, and a NaN stays a
    // NaN.
    if (type == SampleType::Float32) return static_cast<float>(value);
    double lowest = 0;
    double highest = 0;
    virtualCodeRange(type, lowest, highest);
    if (lowest == highest) return 0;  // unknown type
    // A NaN would turn into an undefined integer on the wire.
    if (std::isnan(value)) return 0;
    // For Int16, 2.5 becomes 3, -2.5 becomes -3 and 40000 becomes 32767.
    return std::clamp(std::round(value), lowest, highest);
}

// Sums amplitudes without regard to phase, so the real wave may stay below it: 1000 with harmonics
// of 200 and 50 gives 1250. Unsigned types are also lifted by this amount, which keeps their
// lowest point at or above 0.
double virtualWavePeak(const WaveConfig& wave) {
    double peak = wave.amplitude;
    for (const WaveHarmonic& h : wave.harmonics) {
        if (h.order != 0 && h.amplitude > 0) peak += h.amplitude;
    }
    return peak;
}

uint32_t virtualHarmonicCount(const WaveConfig& wave) {
    return static_cast<uint32_t>(std::count_if(wave.harmonics.begin(), wave.harmonics.end(),
                                               [](const WaveHarmonic& h) { return h.order != 0; }));
}

bool noiseSelected(const NoiseConfig& noise, uint32_t channel) {
    return std::find(noise.channels.begin(), noise.channels.end(), channel) != noise.channels.end();
}

}  // namespace dsp
