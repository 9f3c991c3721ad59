/*
 * Keeps one channel's samples in a ring and in a level-of-detail pyramid, and serves raw points,
 * decimated points and statistics from them. A push claims the count it will reach, stores the
 * samples, and publishes the count last. Reads clip the wanted range to what is still held, and
 * copyHeld rereads the claim afterwards to drop what the writer may have reached. Fetches reuse
 * scratch vectors that const methods change, so one thread at a time may fetch from a trace.
 */
#include "dsp/core/ChannelTrace.h"

#include <array>
#include <cmath>
#include <cstring>

#include "dsp/core/WordRing.h"

namespace dsp {

namespace {

constexpr uint64_t kPushPiece = 4096;

// Appends up to four candidates ordered by sample index (stable among equal indices), dropping one
// whose index equals that of the point appended just before it.
class PointSink {
public:
    PointSink(ChannelTrace::Point* out, uint64_t capacity) : out_(out), capacity_(capacity) {}

    uint64_t count() const { return count_; }
    uint64_t room() const { return capacity_ - count_; }
    // Needs at least one appended point; the caller tests count() first.
    uint64_t lastIndex() const { return out_[count_ - 1].index; }

    void appendOrdered(ChannelTrace::Point* candidates, int n) {
        for (int i = 1; i < n; ++i) {
            for (int j = i; j > 0 && candidates[j].index < candidates[j - 1].index; --j) {
                std::swap(candidates[j], candidates[j - 1]);
            }
        }
        for (int i = 0; i < n && count_ < capacity_; ++i) {
            if (count_ > 0 && out_[count_ - 1].index == candidates[i].index) continue;
            out_[count_++] = candidates[i];
        }
    }

private:
    ChannelTrace::Point* out_;
    uint64_t capacity_;
    uint64_t count_ = 0;
};

}  // namespace

uint64_t ChannelTrace::windowFor(uint64_t window) { return std::max<uint64_t>(window, 2); }

// The smallest number of levels L, from 2 to 40, with 2^L not below the whole base buckets in the
// window: 1000 buckets give 10 levels, as 2^10 is 1024. Windows under 48 samples get a single
// level.
uint32_t ChannelTrace::levelsFor(uint64_t window) {
    if (window < 48) return 1;
    const uint64_t buckets = window / kBaseBucket;
    for (uint32_t levels = 2; levels <= 40; ++levels) {
        if ((uint64_t(1) << levels) >= buckets) return levels;
    }
    return 40;
}

// The ring is rounded up to a power of two so that masking an index finds its element, while the
// pyramid works with the window itself: a window of 1000 gets a ring of 1024.
ChannelTrace::ChannelTrace(uint64_t window, uint16_t slot)
    : ring_(ringSizeFor(window)),
      ringSize_(ringSizeFor(window)),
      mask_(ringSize_ - 1),
      slot_(slot),
      lod_(windowFor(window), kBaseBucket, levelsFor(window)) {}

// In pieces that stay in the first-level cache between the ring copy and the pyramid. Samples a
// later piece would overwrite are not stored; the claim reaches a ring beyond them, so that copies
// drop them.
void ChannelTrace::push(const float* samples, uint64_t count) {
    if (samples == nullptr || count == 0) return;
    beginPush(count);
    const uint64_t keepFrom = count - std::min(count, ringSize_);  // earlier ones would be overwritten here
    for (uint64_t at = 0; at < count; at += kPushPiece) {
        const uint64_t n = std::min(kPushPiece, count - at);
        const uint64_t from = std::min(std::max(at, keepFrom), at + n);
        // The pyramid still takes the skipped samples. With a ring of 8192 and a push of 10000,
        // keepFrom is 1808, so the first piece stores only its last 2288 samples, at written_ +
        // 1808.
        if (from < at + n) ring_.store(written_ + (from - at), samples + from, at + n - from);
        lod_.append(samples + at, n);
        written_ += n;
    }
    endPush();
}

// The claim comes before any sample of the push is stored: streamed stores are fenced after it.
void ChannelTrace::beginPush(uint64_t count) {
    claimPush(count);
    streamFence();
}

// The ring and the pyramid share this one claim. It names the sample count the push will reach,
// from which copyHeld tells which elements may already be overwritten.
void ChannelTrace::claimPush(uint64_t count) { lod_.claim().claim(written_ + count); }

// Stores without claiming or publishing: it has to run between a claim with its fence and a
// publication that covers count.
void ChannelTrace::pushPart(const float* samples, uint64_t count) {
    if (samples == nullptr || count == 0) return;
    ring_.store(written_, samples, count);
    lod_.append(samples, count);
    written_ += count;
}

// For samples that are already in the ring. When count is not whole buckets or the pyramid refuses
// them, written_ stays as it was.
bool ChannelTrace::addStoredBuckets(const wave::Extremes* buckets, uint64_t count) {
    if (count % kBaseBucket != 0 || !lod_.appendBuckets(buckets, count / kBaseBucket)) return false;
    written_ += count;
    return true;
}

// The pyramid's new buckets are visible no later than the samples they cover; the push's claim
// covers them, so one fence orders the ring's stores and theirs before both counts.
void ChannelTrace::endPush() {
    publishRings(1, [this](uint32_t) -> ChannelTrace& { return *this; });
}

// While the pyramid is held, the trace takes no part in the batch with its pyramid rings; only its
// sample count is published.
bool ChannelTrace::claimRings() { return !pyramidHeld_ && lod_.claimRings(); }

void ChannelTrace::storeRings() {
    if (!pyramidHeld_) lod_.storeRings();
}

void ChannelTrace::commitRings() {
    if (!pyramidHeld_) lod_.commitRings();
    published_.store(written_, std::memory_order_release);
}

void ChannelTrace::holdPyramid(bool hold) {
    // Appends went on while the pyramid was held, so one publication on release makes up for all
    // of them.
    if (pyramidHeld_ && !hold) lod_.publish();
    pyramidHeld_ = hold;
}

// Clearing the pyramid resets the claim, which counts the reset (see RingClaim).
void ChannelTrace::reset() {
    written_ = 0;
    published_.store(0, std::memory_order_release);
    lod_.clear();
}

// The claim re-read after the copy drops what the writer may have replaced meanwhile (see RingClaim).
HeldCopy ChannelTrace::copyHeld(uint64_t first, uint64_t end, float* out, uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || first >= end) return {};
    // Read before the sample count. In the other order, a reset between the two reads would pair
    // an old sample count with the new reset count and go unnoticed.
    const uint64_t resets = lod_.claim().resets();
    const uint64_t written = samplesWritten();
    const uint64_t from = std::max(first, oldestHeld(written));
    const uint64_t to = std::min(end, written);
    if (from >= to) return {};
    // A short buffer gets the oldest part of the range; the returned start and count tell the
    // caller where to go on.
    const uint64_t n = std::min(capacity, to - from);
    copySamples(from, n, out);
    const uint64_t claimed = lod_.claim().reread();
    if (!lod_.claim().unchangedSince(resets)) return {};
    // With a ring of 1024, a copy of 100 samples from 1000 and a claim of 2100, samples below 1076
    // may be overwritten. The last 24 move to the front of out and the result is {1076, 24}.
    const uint64_t kept = std::max(from, claimed > ringSize_ ? claimed - ringSize_ : 0);
    if (kept >= from + n) return {};
    if (kept > from) std::memmove(out, out + (kept - from), (from + n - kept) * sizeof(float));
    return {kept, from + n - kept};
}

void ChannelTrace::copySamples(uint64_t first, uint64_t count, float* out) const { ring_.load(first, out, count); }

bool ChannelTrace::heldSample(uint64_t index, float& value) const {
    const uint64_t written = samplesWritten();
    // On false, value is left untouched.
    if (index >= written || index < oldestHeld(written)) return false;
    value = sampleAt(index);
    return true;
}

uint64_t ChannelTrace::fetch(uint64_t start, uint64_t end, uint32_t pixels, uint32_t factor, Point* out,
                             uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || start >= end || pixels == 0) return 0;
    const uint64_t written = samplesWritten();
    const uint64_t s = std::max(start, oldestHeld(written));
    const uint64_t e = std::min(end, written);
    if (s >= e) return 0;
    // Raw points are used when they fit the output and there are at most two to a pixel: at 1000
    // pixels, 2000 samples go out raw and 2001 as buckets.
    if (e - s <= std::min<uint64_t>(capacity, 2 * uint64_t(pixels))) return fetchRaw(s, e, out, capacity);
    return fetchM4X(s, e, pixels, factor, out, capacity);
}

uint64_t ChannelTrace::fetchRaw(uint64_t start, uint64_t end, Point* out, uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || start >= end) return 0;
    if (scratch_.size() < end - start) scratch_.resize(end - start);
    uint64_t written = 0;
    // The indices come from the piece and not from start, since the oldest samples may be gone by
    // the time they are read.
    readHeld(start, end, scratch_.data(), scratch_.size(), [&](uint64_t first, const float* x, uint64_t n) {
        for (uint64_t i = 0; i < n && written < capacity; ++i) out[written++] = Point{first + i, x[i]};
    });
    return written;
}

uint64_t ChannelTrace::pickBucketSize(uint64_t span, uint32_t pixels, uint32_t factor) const {
    if (span == 0 || pixels == 0) return 0;
    const uint64_t top = lod_.bucketSizeAt(lod_.levelCount() - 1);
    // The pyramid's choice is doubled until span / size + 1 is within kMaxBuckets, the length of
    // the bucket array, or the coarsest level is reached.
    uint64_t size = lod_.pickBucketSize(span, pixels, factor);
    while (size < top && span / size + 1 > kMaxBuckets) size = std::min(size * 2, top);
    return size;
}

uint64_t ChannelTrace::fetchM4X(uint64_t start, uint64_t end, uint32_t pixels, uint32_t factor, Point* out,
                                uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || pixels == 0 || start >= end) return 0;
    // The capacity has no influence on the bucket size: when the output is too small, the points
    // end before the range does.
    return fetchBuckets(start, end, pickBucketSize(end - start, pixels, factor), out, capacity);
}

// Reduces each bucket to at most four points, its first sample, minimum, maximum and last sample,
// in order of index, so that a line through them keeps the bucket's outline.
uint64_t ChannelTrace::fetchBuckets(uint64_t start, uint64_t end, uint64_t size, Point* out, uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || size == 0 || start >= end) return 0;
    // Only traces that are drawn decimated pay for it.
    if (buckets_.empty()) buckets_.resize(kMaxBuckets);
    const uint64_t buckets = lod_.getBuckets(start, end, size, buckets_.data(), buckets_.size());

    PointSink sink(out, capacity);
    // A bucket is begun only with room for four points, so none is cut short; a capacity below 4
    // gives no points at all.
    for (uint64_t i = 0; i < buckets && sink.room() >= 4; ++i) {
        const wave::WaveformLod::BucketAgg& b = buckets_[i];
        const uint64_t lo = std::max(start, b.first);
        // b.last belongs to the bucket while end lies outside the range, hence end - 1.
        const uint64_t hi = std::min(b.last, end - 1);
        Point candidates[4];
        int n = 0;
        float value = 0;
        // The ring may have lost this sample already; the bucket then goes on with its other
        // points.
        if (heldSample(lo, value)) candidates[n++] = Point{lo, value};
        // Buckets at the edges can reach beyond the range. With start 100 and a bucket from 96, a
        // minimum at 98 is left out so that no point lies before the range.
        if (b.minIndex >= start && b.minIndex < end) candidates[n++] = Point{b.minIndex, b.min};
        if (b.maxIndex >= start && b.maxIndex < end && b.maxIndex != b.minIndex) {
            candidates[n++] = Point{b.maxIndex, b.max};
        }
        if (hi != lo && heldSample(hi, value)) candidates[n++] = Point{hi, value};
        sink.appendOrdered(candidates, n);
    }

    // Samples the pyramid does not cover yet (it lags the ring by up to a bucket).
    const uint64_t tailStart = sink.count() > 0 ? sink.lastIndex() + 1 : start;
    // When the buckets gave no point, the tail is the whole range, so a range the pyramid has not
    // reached still yields points. When they used up the room, the tail is skipped too.
    if (tailStart < end && sink.room() >= 4) {
        if (scratch_.size() < std::min<uint64_t>(end - tailStart, kMaxBuckets)) {
            scratch_.resize(std::min<uint64_t>(end - tailStart, kMaxBuckets));
        }
        bool any = false;
        Point first, min, max, last;
        // The scratch buffer holds at most a piece of a long tail, so the four points are carried
        // from piece to piece.
        readHeld(tailStart, end, scratch_.data(), scratch_.size(), [&](uint64_t from, const float* x, uint64_t n) {
            for (uint64_t i = 0; i < n; ++i) {
                const Point p{from + i, x[i]};
                if (!any) {
                    first = min = max = p;
                    any = true;
                }
                if (p.value < min.value) min = p;  // NaN never compares, so it is passed over
                if (p.value > max.value) max = p;
                last = p;
            }
        });
        if (any) {
            Point candidates[4];
            int n = 0;
            candidates[n++] = first;
            // Rising values 1, 2, 3 have their minimum at the first sample and their maximum at
            // the last: the minimum is skipped here, the sink drops the repeated last index, and
            // two points remain.
            if (min.index != first.index) candidates[n++] = min;
            if (max.index != first.index && max.index != min.index) candidates[n++] = max;
            if (last.index != first.index) candidates[n++] = last;
            sink.appendOrdered(candidates, n);
        }
    }
    return sink.count();
}

WindowStats windowStats(const ChannelTrace& trace, uint64_t start, uint64_t end, double scale, double offset,
                        uint64_t tail, std::vector<float>* scratch) {
    WindowStats stats;
    const uint64_t written = trace.samplesWritten();
    if (start >= end || written == 0) return stats;
    if (written < end) {
        stats.pastNewest = true;
        if (start >= written) return stats;
        end = written;
    }
    // Comes after the cut to the written count, so the tail reaches back from the newest sample:
    // with 800 written, an end of 1000 and a tail of 100, samples 700 to 799 are measured. A tail
    // of 0 means the whole window.
    if (tail > 0 && tail < end - start) start = end - tail;

    std::array<float, 4096> local;
    float* buffer = local.data();
    uint64_t bufferSize = local.size();
    // An empty scratch vector is sized once and can serve later calls; one that already has a size
    // sets the length of the pieces.
    if (scratch != nullptr) {
        if (scratch->empty()) scratch->resize(local.size());
        buffer = scratch->data();
        bufferSize = scratch->size();
    }

    double sum = 0;
    double sumSquares = 0;
    trace.readHeld(start, end, buffer, bufferSize, [&](uint64_t, const float* x, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            const double y = double(x[i]) * scale + offset;
            // Scale and offset can make a finite sample overflow, so the result is tested as well;
            // a single such value would spoil both sums.
            if (!std::isfinite(x[i]) || !std::isfinite(y)) {
                ++stats.invalidCount;
                continue;
            }
            // The extremes are taken after scaling, so a negative scale still gives min below max.
            if (stats.count == 0) {
                stats.min = stats.max = y;
            } else {
                stats.min = std::min(stats.min, y);
                stats.max = std::max(stats.max, y);
            }
            ++stats.count;
            sum += y;
            sumSquares += y * y;
            stats.last = y;
        }
    });
    // With no valid sample the division is skipped and the fields stay as constructed. The rms
    // includes the mean: values 1 and 3 give mean 2 and rms about 2.24.
    if (stats.count > 0) {
        stats.valid = true;
        stats.peakToPeak = stats.max - stats.min;
        stats.mean = sum / double(stats.count);
        stats.rms = std::sqrt(sumSquares / double(stats.count));
    }
    return stats;
}

}  // namespace dsp
