#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/core/FrameLayout.h"

namespace dsp {

// The analog samples of one parse call of an interleaved layout, where they lie in the frames: row r
// is sample point r of the call (point r mod ratio of frame r / ratio) and holds every channel side
// by side. Sinks that take the samples in this form convert them row by row as they use them.
struct AnalogRows {
    const uint8_t* frames = nullptr;  // the first frame of the call
    const uint8_t* end = nullptr;     // the end of the parsed buffer: nothing at or beyond it is read
    uint64_t frameBytes = 0;
    uint64_t analogOffset = 0;  // of point 0 in a frame
    uint32_t frameCount = 0;
    uint32_t ratio = 1;
    uint32_t channels = 0;
    SampleType type = SampleType::Int16;
    bool bigEndian = false;

    static AnalogRows of(const FrameLayout& layout, const uint8_t* frames, const uint8_t* end, uint32_t frameCount);

    uint64_t count() const { return uint64_t(frameCount) * ratio; }
    uint32_t sampleBytes() const { return sampleTypeBytes(type); }
    uint64_t rowBytes() const { return uint64_t(channels) * sampleBytes(); }
    // The first sample of row r.
    const uint8_t* row(uint64_t r) const {
        return frames + (r / ratio) * frameBytes + analogOffset + (r % ratio) * rowBytes();
    }
    // Channel c of rows [first, first + n) as floats.
    void convertChannel(uint32_t c, uint64_t first, uint32_t n, float* out) const;
};

// Walks rows in order from `first` on: at() is the current row's first sample.
class RowWalk {
public:
    RowWalk(const AnalogRows& rows, uint64_t first)
        : at_(rows.row(first)),
          point_(uint32_t(first % rows.ratio)),
          ratio_(rows.ratio),
          pointStep_(rows.rowBytes()),
          frameStep_(rows.frameBytes - (uint64_t(rows.ratio) - 1) * rows.rowBytes()) {}

    const uint8_t* at() const { return at_; }
    void next() {
        if (++point_ == ratio_) {
            point_ = 0;
            at_ += frameStep_;
        } else {
            at_ += pointStep_;
        }
    }

private:
    const uint8_t* at_;
    uint32_t point_;
    uint32_t ratio_;
    uint64_t pointStep_;
    uint64_t frameStep_;
};

}  // namespace dsp
