#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/core/FrameLayout.h"

namespace dsp::detail {

// Converts `count` samples of one channel, `stride` bytes apart, into floats.
using ChannelConverter = void (*)(const uint8_t* first, size_t stride, uint32_t count, float* out);

// Converts four adjacent channels of every sample point of `frames` frames. `first` is the
// first channel's sample of point 0 in frame 0; point k sits `pointStride` bytes after point 0
// of its frame. Channel j's samples go to out + j * column, in time order.
using FourChannelConverter = void (*)(const uint8_t* first, size_t frameBytes, size_t pointStride, uint32_t frames,
                                      uint32_t points, float* out, size_t column);

struct SampleConverter {
    ChannelConverter channel;
    FourChannelConverter fourChannels;
};

// The converters for one sample type and byte order; chosen once per call, never per sample.
SampleConverter sampleConverter(SampleType type, bool bigEndian);

}  // namespace dsp::detail
