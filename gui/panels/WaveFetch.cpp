#include "gui/panels/WaveFetch.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

using Point = dsp::ChannelTrace::Point;

void appendPoints(WaveWidget::Cache& cache, const Point* points, uint64_t n, uint64_t base) {
    for (uint64_t i = 0; i < n; ++i) {
        cache.indices.push_back(points[i].index + base);
        cache.values.push_back(double(points[i].value));
    }
}

// The complete buckets [from, to) that the cache holds and the request's range holds whole, when
// the cache's points are of the same trace, source, width and bucket size: their points stay. The
// first and last buckets of a range that starts or ends inside one are fetched again, as their
// points depend on where the range cuts them.
bool reusable(const WaveWidget::Cache& cache, const FetchRequest& r, uint64_t first, uint64_t end, uint64_t bucket,
              uint64_t& from, uint64_t& to) {
    if (bucket == 0 || cache.bucket != bucket || cache.pixels != r.pixels || cache.factor != r.factor ||
        cache.channel != r.channel || cache.fromCopy != r.fromCopy || cache.base != r.base || cache.indices.empty())
        return false;
    const auto up = [bucket](uint64_t v) { return (v + bucket - 1) / bucket * bucket; };
    from = std::max(up(first), up(cache.first));
    to = std::min({end / bucket * bucket, cache.end / bucket * bucket, cache.completeEnd});
    return to > from;
}

}  // namespace

uint64_t pointBufferSize(uint32_t pixels) { return 8 * uint64_t(pixels) + 64; }

uint64_t fetchTracePoints(const dsp::ChannelTrace& source, const FetchRequest& r, std::vector<Point>& buffer,
                          WaveWidget::Cache& cache) {
    if (buffer.size() < pointBufferSize(r.pixels)) buffer.resize(pointBufferSize(r.pixels));
    const uint64_t written = source.samplesWritten();
    const uint64_t first = std::max(r.first, source.oldestHeld(written));
    const uint64_t end = std::min(r.end, written);
    if (first >= end || r.pixels == 0) {
        cache.indices.clear();
        cache.values.clear();
        cache.bucket = 0;
        return 0;
    }
    // The choice dsp::ChannelTrace::fetch makes for this span.
    const uint64_t span = end - first;
    const uint64_t bucket = span <= std::min<uint64_t>(buffer.size(), 2 * uint64_t(r.pixels))
                                ? 0
                                : source.pickBucketSize(span, r.pixels, r.factor);
    // Read before the fetch, so that every bucket below it was complete when the fetch read it.
    const uint64_t complete = bucket > 0 ? source.lod().completedBuckets(bucket) * bucket : 0;

    uint64_t from = 0, to = 0;
    if (reusable(cache, r, first, end, bucket, from, to)) {
        const auto below = [&](uint64_t index) {
            return uint64_t(std::lower_bound(cache.indices.begin(), cache.indices.end(), index + r.base) -
                            cache.indices.begin());
        };
        const uint64_t keepFrom = below(from), keepTo = below(to);
        cache.indices.erase(cache.indices.begin() + long(keepTo), cache.indices.end());
        cache.values.erase(cache.values.begin() + long(keepTo), cache.values.end());
        cache.indices.erase(cache.indices.begin(), cache.indices.begin() + long(keepFrom));
        cache.values.erase(cache.values.begin(), cache.values.begin() + long(keepFrom));
        // What a view moved back adds, and the bucket the range starts in.
        const uint64_t head = source.fetchBuckets(first, from, bucket, buffer.data(), buffer.size());
        cache.indices.insert(cache.indices.begin(), head, 0);
        cache.values.insert(cache.values.begin(), head, 0.0);
        for (uint64_t i = 0; i < head; ++i) {
            cache.indices[i] = buffer[i].index + r.base;
            cache.values[i] = double(buffer[i].value);
        }
        appendPoints(cache, buffer.data(), source.fetchBuckets(to, end, bucket, buffer.data(), buffer.size()), r.base);
    } else {
        cache.indices.clear();
        cache.values.clear();
        const uint64_t n = bucket == 0 ? source.fetchRaw(first, end, buffer.data(), buffer.size())
                                       : source.fetchBuckets(first, end, bucket, buffer.data(), buffer.size());
        appendPoints(cache, buffer.data(), n, r.base);
    }
    cache.channel = r.channel;
    cache.fromCopy = r.fromCopy;
    cache.base = r.base;
    cache.first = first;
    cache.end = end;
    cache.bucket = bucket;
    cache.pixels = r.pixels;
    cache.factor = r.factor;
    cache.completeEnd = complete;
    return cache.indices.size();
}

uint64_t cachePlotPoints(const WaveWidget::Cache& cache, double gain, double offset, double rate, double origin,
                         std::vector<double>& xs, std::vector<double>& ys) {
    xs.clear();
    ys.clear();
    const uint64_t n = cache.indices.size();
    // Points from the pyramid's buckets end before this; a summary of the newest samples may follow.
    const uint64_t bucketsEnd = cache.completeEnd + cache.bucket;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t index = cache.indices[i];
        if (i > 0 && cache.bucket > 0 && index - cache.indices[i - 1] > cache.bucket &&
            index - cache.base < bucketsEnd) {
            xs.push_back(NAN);
            ys.push_back(NAN);
        }
        const double v = cache.values[i];
        xs.push_back(double(index) / rate + origin);
        ys.push_back(std::isfinite(v) ? v * gain + offset : v);
    }
    return xs.size();
}

}  // namespace gui
