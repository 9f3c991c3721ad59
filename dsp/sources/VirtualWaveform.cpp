/*
 * Computes the virtual signal one sample point at a time, with no state between calls, so a point
 * gives the same result in whatever order or grouping it is asked for. The analog path builds the
 * periodic value, adds hashed noise and quantises, unless a spike covers the point and replaces
 * both. The digital path builds a word bit by bit and then lets spikes set or clear single bits.
 * Phases are counted in turns, not radians.
 */
#include "dsp/sources/VirtualWaveform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

namespace {

// Rounds down rather than towards zero, so negative phases wrap as well: -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }

// Zero maps to zero, which is why the callers add a constant before hashing.
uint64_t splitMix(uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}

bool covers(const SpikeSpec& spike, uint64_t sampleIndex) {
    // Comparing the distance avoids an overflow of start plus count, and the first test keeps the
    // subtraction from wrapping. Start 400 and count 50 cover 400 to 449; a count of 0 covers
    // nothing.
    return sampleIndex >= spike.startSample && sampleIndex - spike.startSample < spike.count;
}

uint32_t wordBits(const FrameLayout& layout) { return std::min<uint32_t>(layout.digitalBits, 64); }

}  // namespace

double virtualAnalogValue(const WaveConfig& wave, SampleType type, uint32_t channel, uint64_t sampleIndex) {
    const double fs = wave.sampleRate;
    if (!(fs > 0)) return 0;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double t = static_cast<double>(sampleIndex) / fs;
    const double base = channel * wave.phaseStep;
    // Wrapped to one turn before scaling, which keeps the sine's argument small at large indices.
    // At 80000 points per second and 1000 Hz, sample 20 of channel 0 has phase 0.25, the peak of
    // the sine.
    const double phi = frac(t * wave.frequencyHz + base);
    double w;
    if (wave.shape == kWaveSine) {
        w = std::sin(kTwoPi * phi);
    } else {
        w = phi < 0.5 ? 4 * phi - 1 : 3 - 4 * phi;  // starts at its minimum, peaks at half period
    }
    double v = wave.amplitude * w;
    for (const WaveHarmonic& h : wave.harmonics) {
        if (h.order == 0 || h.amplitude == 0) continue;
        const double n = h.order;
        // The channel offset is multiplied by the order too, so each channel is a time-shifted
        // copy with the same shape.
        v += h.amplitude * std::sin(kTwoPi * frac(n * wave.frequencyHz * t + n * base + h.phase));
    }
    // Unsigned types cannot hold the negative half, so the wave is raised before quantising.
    if (type == SampleType::Uint16 || type == SampleType::Uint32) v += virtualWavePeak(wave);
    return quantizeToType(v, type);
}

bool virtualDigitalLevel(const WaveConfig& wave, uint32_t bit, uint64_t sampleIndex) {
    const double fs = wave.sampleRate;
    if (!(fs > 0)) return false;
    // At 1000 Hz and 80000 points per second, bit 0 is high for samples 0 to 39 and low from 40 to
    // 79.
    return frac(static_cast<double>(sampleIndex) * wave.digitalFlipHz / fs + bit * wave.digitalPhaseStep) < 0.5;
}

uint64_t virtualDigitalWord(const WaveConfig& wave, const FrameLayout& layout, uint64_t sampleIndex) {
    uint64_t word = 0;
    const uint32_t bits = wordBits(layout);
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t position = layout.digitalBit(i);
        // Shifting a 64-bit value by 64 or more is undefined, so such positions are skipped.
        if (position > 63) continue;
        if (virtualDigitalLevel(wave, i, sampleIndex)) word |= uint64_t(1) << position;
    }
    return word;
}

double virtualNoiseValue(const NoiseConfig& noise, uint32_t channel, uint64_t sampleIndex) {
    if (!noise.enabled || !noiseSelected(noise, channel)) return 0;
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    const uint64_t h = splitMix(sampleIndex + kGolden);
    // The index is hashed before seed and channel are mixed in, so neighbouring points and
    // channels get unrelated values.
    const uint64_t z = splitMix(h + noise.seed + kGolden + uint64_t(channel) * 0xD1B54A32ull);
    // The top 53 bits fit a double exactly and scale to [0, 1). With u = 0.75, lo = -2 and hi = 2,
    // the noise is 1.
    const double u = static_cast<double>(z >> 11) * 0x1.0p-53;
    return noise.lo + u * (noise.hi - noise.lo);
}

// Without a match, value keeps what the caller put there.
bool spikeValueAt(const std::vector<SpikeSpec>& spikes, bool analog, uint32_t channel, uint64_t sampleIndex,
                  double& value) {
    bool matched = false;
    for (const SpikeSpec& spike : spikes) {
        if (spike.analog != analog || spike.channel != channel || !covers(spike, sampleIndex)) continue;
        value = spike.value;  // the last match wins
        matched = true;
    }
    return matched;
}

double virtualAnalogValueInjected(const WaveConfig& wave, const NoiseConfig& noise,
                                  const std::vector<SpikeSpec>& spikes, SampleType type, uint32_t channel,
                                  uint64_t sampleIndex) {
    double spike = 0;
    // Checked first: a spike replaces the signal, so neither wave nor noise is computed for it.
    if (spikeValueAt(spikes, true, channel, sampleIndex, spike)) return quantizeToType(spike, type);
    const double periodic = virtualAnalogValue(wave, type, channel, sampleIndex);
    const double added = virtualNoiseValue(noise, channel, sampleIndex);
    // The periodic value is already quantised: without noise, quantising again changes nothing.
    return added == 0 ? periodic : quantizeToType(periodic + added, type);
}

uint64_t virtualDigitalWordInjected(const WaveConfig& wave, const FrameLayout& layout,
                                    const std::vector<SpikeSpec>& spikes, uint64_t sampleIndex) {
    uint64_t word = virtualDigitalWord(wave, layout, sampleIndex);
    const uint32_t bits = wordBits(layout);
    for (const SpikeSpec& spike : spikes) {
        // The spike's channel is the logical bit index, turned into a physical position below;
        // bits outside the layout are ignored.
        if (spike.analog || spike.channel >= bits || !covers(spike, sampleIndex)) continue;
        const uint32_t position = layout.digitalBit(spike.channel);
        if (position > 63) continue;
        const uint64_t mask = uint64_t(1) << position;
        // Any non-zero value sets the bit and zero clears it, so where spikes overlap on a bit the
        // later one decides.
        word = spike.value != 0 ? word | mask : word & ~mask;
    }
    return word;
}

}  // namespace dsp
