#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/ChannelTrace.h"
#include "gui/canvas/WaveWidget.h"

// The points a plot draws of one trace, fetched from the display store (or a snapshot copy) and kept
// in the trace's cache.
namespace gui {

// Room the point buffer needs for a fetch at `pixels` columns: at one pixel per bucket a range
// spans up to 2 x pixels + 1 buckets of four points.
uint64_t pointBufferSize(uint32_t pixels);

// What a fetch is for: [first, end) in the source's own indices (a copy counts from its first
// sample), `base` added to make them global.
struct FetchRequest {
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t base = 0;
    uint32_t pixels = 0;
    uint32_t factor = 4;
    uint16_t channel = 0;
    bool fromCopy = false;
};

// Fills `cache` with the points of the request: the raw samples or first, minimum, maximum and
// last per bucket, as dsp::ChannelTrace::fetch gives them. When the cache holds the decimated points
// of an earlier range of the same trace, bucket size and width that overlaps the request's range
// (a view that follows or is panned either way), the points of the complete buckets both hold are
// kept and only the rest is fetched; the result is the same as a fetch of the whole range. Returns
// the number of points.
uint64_t fetchTracePoints(const dsp::ChannelTrace& source, const FetchRequest& request,
                          std::vector<dsp::ChannelTrace::Point>& buffer, WaveWidget::Cache& cache);

// Plot coordinates of a cache: x = index / rate + origin, y = value x gain + offset, a value that
// is not finite left as it is (a gap in the line). Decimated points more than a bucket apart inside
// the buckets that were complete have only invalid samples between them: a NaN point keeps that gap
// too. Returns the number of points written.
uint64_t cachePlotPoints(const WaveWidget::Cache& cache, double gain, double offset, double rate, double origin,
                         std::vector<double>& xs, std::vector<double>& ys);

}  // namespace gui
