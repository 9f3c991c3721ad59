#pragma once

#include <cstdint>

#include "dsp/core/FrameLayout.h"

namespace dsp {

// The parser's scratch for one call stays within this, unless a single frame needs more.
constexpr uint64_t kParserScratchBytes = 4194304;

// Frames per parse call a configuration plans for: 65536 sample points, within 256..16384 frames.
// The derived pipeline's block follows it.
uint32_t configuredFrameCap(uint32_t oversampleRatio);

// The most frames one parse call of the engine handles: the least of the configured cap, the store's
// window in frames (so that one batch never outruns the rings the derived stages read), the frames a
// recorder's ring takes whole (recorderChunkFrames) and the frames whose parser scratch fits
// kParserScratchBytes; at least 1.
uint32_t parserFrameCap(const FrameLayout& layout, uint64_t storeWindow, uint64_t recorderRingBytes);

}  // namespace dsp
