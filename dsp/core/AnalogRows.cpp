/*
 * Records where one parse call's analog samples lie in the frame buffer, then converts a channel's
 * points to floats straight from those bytes.
 */
#include "dsp/core/AnalogRows.h"

#include <algorithm>

#include "dsp/core/SampleConverters.h"

namespace dsp {

// Copies no samples: the result points into the caller's buffer and is valid only as long as those
// bytes are.
AnalogRows AnalogRows::of(const FrameLayout& layout, const uint8_t* frames, const uint8_t* end, uint32_t frameCount) {
    AnalogRows rows;
    rows.frames = frames;
    rows.end = end;
    rows.frameBytes = layout.frameBytes();
    rows.analogOffset = layout.analogOffset();
    rows.frameCount = frameCount;
    rows.ratio = layout.oversampleRatio;
    rows.channels = layout.analogChannels;
    rows.type = layout.sampleType;
    rows.bigEndian = layout.bigEndian;
    return rows;
}

void AnalogRows::convertChannel(uint32_t c, uint64_t first, uint32_t n, float* out) const {
    const detail::ChannelConverter convert = detail::sampleConverter(type, bigEndian).channel;
    const uint64_t offset = uint64_t(c) * sampleBytes();
    // With one point per frame, a channel's samples lie exactly frameBytes apart, so one strided
    // call crosses frame boundaries.
    if (ratio == 1) {
        convert(row(first) + offset, frameBytes, n, out);
        return;
    }
    // The points of one frame are a row apart; the next frame starts the stride again.
    for (uint32_t done = 0; done < n;) {
        const uint64_t r = first + done;
        // Stops at the frame's end or the request's: with ratio 4, first 6 and n 5, the runs are 2
        // points from row 6, then 3 from row 8.
        const auto points = uint32_t(std::min<uint64_t>(n - done, ratio - r % ratio));
        convert(row(r) + offset, rowBytes(), points, out + done);
        done += points;
    }
}

}  // namespace dsp
