#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

// Pure functions of the settings and the sample index (points since the device was opened).

// Periodic value of one analog channel, already quantised to the sample type.
double virtualAnalogValue(const WaveConfig& wave, SampleType type, uint32_t channel, uint64_t sampleIndex);
// Square wave of one digital bit index: high for the first half of each period.
bool virtualDigitalLevel(const WaveConfig& wave, uint32_t bit, uint64_t sampleIndex);
// Every digital bit at its physical position in the layout's 64-bit word.
uint64_t virtualDigitalWord(const WaveConfig& wave, const FrameLayout& layout, uint64_t sampleIndex);
// Uniform noise in [lo, hi) from a SplitMix64 hash of sample index, seed and channel.
double virtualNoiseValue(const NoiseConfig& noise, uint32_t channel, uint64_t sampleIndex);
// The value of the last spike in the list that covers the point; false when none does.
bool spikeValueAt(const std::vector<SpikeSpec>& spikes, bool analog, uint32_t channel, uint64_t sampleIndex,
                  double& value);
// Periodic value plus noise, or the value of a spike covering the point.
double virtualAnalogValueInjected(const WaveConfig& wave, const NoiseConfig& noise,
                                  const std::vector<SpikeSpec>& spikes, SampleType type, uint32_t channel,
                                  uint64_t sampleIndex);
// The digital word with every covering digital spike applied in list order.
uint64_t virtualDigitalWordInjected(const WaveConfig& wave, const FrameLayout& layout,
                                    const std::vector<SpikeSpec>& spikes, uint64_t sampleIndex);

}  // namespace dsp
