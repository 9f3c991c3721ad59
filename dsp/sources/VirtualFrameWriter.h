#pragma once

#include <cstdint>

#include "dsp/core/FrameLayout.h"

namespace dsp {

struct SlotRun;

// Puts synthesised values into whole frames of a layout: sync word, digital words and analog slots in
// the layout's encoding, byte order and arrangement. The encoder is chosen once, not per sample.
// Points are counted from point 0 of the first frame of the buffer.
class VirtualFrameWriter {
public:
    explicit VirtualFrameWriter(const FrameLayout& layout);

    void writeSync(uint8_t* frames, uint64_t frameCount) const;
    void writeDigital(uint8_t* frames, uint64_t firstPoint, const uint64_t* words, uint32_t count) const;
    // Values already quantised to the sample type; integers go out as their low 16 or 32 bits.
    void writeAnalog(uint8_t* frames, uint64_t firstPoint, uint32_t channel, const double* values,
                     uint32_t count) const;

private:
    FrameLayout layout_;
    uint64_t frameBytes_ = 0;
    uint64_t analogOffset_ = 0;
    uint32_t sampleBytes_ = 0;
    void (*encoder_)(const SlotRun& run, const double* values, uint32_t count) = nullptr;  // none without a size
};

}  // namespace dsp
