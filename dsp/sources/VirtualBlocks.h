#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

// Blocks of consecutive sample points, as the device synthesises them: each call fills `count`
// entries (at most kVirtualBlockPoints) equal to the single-point functions of VirtualWaveform.h at
// first, first + 1, ...
constexpr uint32_t kVirtualBlockPoints = 256;

// The time of each point, sample index / sample rate, as the single-point functions compute it; the
// same for every channel of a block.
void virtualBlockTimes(double sampleRate, uint64_t first, uint32_t count, double* out);
// virtualAnalogValueInjected of one channel, from the block's times.
void virtualAnalogBlock(const WaveConfig& wave, const NoiseConfig& noise, const std::vector<SpikeSpec>& spikes,
                        SampleType type, uint32_t channel, uint64_t first, uint32_t count, const double* times,
                        double* out);
// Replaces values by the quantised value of the last analog spike of the channel covering each point.
void applyAnalogSpikes(const std::vector<SpikeSpec>& spikes, SampleType type, uint32_t channel, uint64_t first,
                       uint32_t count, double* values);
// The counter pattern: sample index + channel, wrapped to the integer width or as a float.
void virtualCounterBlock(SampleType type, uint32_t channel, uint64_t first, uint32_t count, double* out);
// virtualDigitalWordInjected.
void virtualDigitalBlock(const WaveConfig& wave, const FrameLayout& layout, const std::vector<SpikeSpec>& spikes,
                         uint64_t first, uint32_t count, uint64_t* out);

}  // namespace dsp
