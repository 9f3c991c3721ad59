#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/FloatPairRing.h"
#include "dsp/core/WaveformLod.h"

namespace dsp {

// Samples first .. first + count - 1 of a trace, copied; count 0 when none.
struct HeldCopy {
    uint64_t first = 0;
    uint64_t count = 0;
};

// Recent samples of one display-store slot: a power-of-two ring of floats and a min/max pyramid over
// the same samples. Sample k is the k-th sample pushed since the last reset; samples
// max(0, written - ring size) .. written - 1 are held.
//
// One thread pushes and resets. Readers on other threads (fetch, pickBucketSize, windowStats,
// copyHeld, readHeld, lod().getBuckets) take no lock: the written count is published with release
// ordering after the samples are stored, and readers acquire it and clamp to what is held. Before a
// piece is stored the writer claims its end, so copyHeld can drop what the writer may have replaced
// while it copied. fetch uses the trace's scratch arrays, made on the first fetch that needs them,
// so only one thread fetches from a given trace at a time.
class ChannelTrace {
public:
    using Point = wave::WaveformLod::Point;

    static constexpr uint64_t kBaseBucket = 16;
    static constexpr uint64_t kMaxBuckets = 4096;

    // max(window, 2).
    static uint64_t windowFor(uint64_t window);
    // Pyramid levels for a window: enough that the top level covers it in few buckets.
    static uint32_t levelsFor(uint64_t window);

    ChannelTrace(uint64_t window, uint16_t slot);

    void push(const float* samples, uint64_t count);
    void reset();

    // A push in parts, for a writer that fills several traces from one pass over its input:
    // beginPush claims the `count` samples the parts then add, below the ring size in all; each part
    // goes into the ring and the pyramid at once; endPush publishes the pyramid and then the count.
    void beginPush(uint64_t count);
    void pushPart(const float* samples, uint64_t count);
    // A part that the writer stores into the ring itself, whole base buckets it aggregated
    // (only while takesWholeBuckets): nextRingWords is where sample samplesAdded() goes, at a line's
    // start, the ring's words up to its end following; addStoredBuckets then counts in `count`
    // samples so stored (none past the ring's end) and their buckets: false, counting nothing, when
    // count is not a multiple of kBaseBucket or the pyramid does not take whole buckets.
    std::atomic<uint64_t>* nextRingWords() { return ring_.wordsAt(written_); }
    bool addStoredBuckets(const wave::Extremes* buckets, uint64_t count);
    // Whether the pyramid takes whole buckets after `samples` more samples.
    bool takesWholeBucketsAfter(uint64_t samples) const { return lod_.takesWholeBucketsAfter(samples); }
    void endPush();
    // beginPush and endPush in phases, for a writer that pushes into many traces at once and
    // fences (streamFence) once for all of them: claimPush is beginPush before its fence; after the
    // stores, publishRings over the traces makes endPush (claimRings claims the pyramid, which a
    // claimed push covers already, storeRings stores it, commitRings publishes it and the count).
    void claimPush(uint64_t count);
    bool claimRings();
    void storeRings();
    void commitRings();
    // While held, pushes publish their samples but leave the pyramid's new buckets for the release
    // (or a full set of pending base buckets) to publish: for a writer whose readers wait until it
    // is done, such as a playback load on the interface thread.
    void holdPyramid(bool hold);

    // Drawable points of [start, end) for `pixels` columns: the raw samples when at most
    // min(capacity, 2 x pixels) are held in the span, otherwise first/min/max/last per bucket.
    // Points come out in ascending sample index.
    uint64_t fetch(uint64_t start, uint64_t end, uint32_t pixels, uint32_t factor, Point* out, uint64_t capacity) const;
    uint64_t fetchRaw(uint64_t start, uint64_t end, Point* out, uint64_t capacity) const;
    uint64_t fetchM4X(uint64_t start, uint64_t end, uint32_t pixels, uint32_t factor, Point* out,
                      uint64_t capacity) const;
    // First, minimum, maximum and last per bucket of `bucketSize` over [start, end), as fetchM4X
    // gives them for the bucket size it picks; `bucketSize` is one pickBucketSize gave.
    uint64_t fetchBuckets(uint64_t start, uint64_t end, uint64_t bucketSize, Point* out, uint64_t capacity) const;
    // Bucket size a decimating fetch of `span` samples would use; 0 when span or pixels is 0.
    uint64_t pickBucketSize(uint64_t span, uint32_t pixels, uint32_t factor) const;

    uint16_t slot() const { return slot_; }
    uint64_t ringSize() const { return ringSize_; }
    uint64_t mask() const { return mask_; }
    // The published count (acquire); safe from any thread.
    uint64_t samplesWritten() const { return published_.load(std::memory_order_acquire); }
    // The writer's own count, parts of a push included; for the writing thread.
    uint64_t samplesAdded() const { return written_; }
    // Oldest index held when `written` samples have been pushed.
    uint64_t oldestHeld(uint64_t written) const { return written > ringSize_ ? written - ringSize_ : 0; }
    // Ring element index AND mask; meaningful while the index is held.
    float sampleAt(uint64_t index) const { return ring_.at(index); }
    // Ring elements for indices first .. first + count - 1, unchecked (two pieces where it wraps).
    void copySamples(uint64_t first, uint64_t count, float* out) const;
    // Copies to out the held samples of [first, end), at most `capacity` of them from the oldest
    // held on, and keeps only those the writer provably did not replace while they were copied: the
    // claim is re-read afterwards and samples below claimed - ring size are dropped, and a reset
    // meanwhile drops all. What is kept is moved to the start of out. Safe beside the writer from
    // any number of threads; uses no scratch of the trace.
    HeldCopy copyHeld(uint64_t first, uint64_t end, float* out, uint64_t capacity) const;
    // Calls visit(firstIndex, samples, n) for the held samples of [first, end) in chunks of at most
    // bufferSize, each copied by copyHeld. Each chunk starts at the oldest sample still held when
    // the writer has overtaken the read position, and the next chunk starts after it, so no sample
    // is visited twice.
    template <class Visit>
    void readHeld(uint64_t first, uint64_t end, float* buffer, uint64_t bufferSize, Visit&& visit) const;

    const wave::WaveformLod& lod() const { return lod_; }

private:
    bool heldSample(uint64_t index, float& value) const;

    FloatPairRing ring_;
    uint64_t ringSize_;
    uint64_t mask_;
    uint16_t slot_;
    uint64_t written_ = 0;
    std::atomic<uint64_t> published_{0};
    bool pyramidHeld_ = false;
    // Its claim covers the sample ring too: a push claims its end there before storing a sample.
    wave::WaveformLod lod_;
    mutable std::vector<wave::WaveformLod::BucketAgg> buckets_;
    mutable std::vector<float> scratch_;
};

template <class Visit>
void ChannelTrace::readHeld(uint64_t first, uint64_t end, float* buffer, uint64_t bufferSize, Visit&& visit) const {
    if (buffer == nullptr || bufferSize == 0) return;
    uint64_t next = first;
    while (next < end) {
        const HeldCopy chunk = copyHeld(next, end, buffer, bufferSize);
        if (chunk.count == 0) return;
        visit(chunk.first, static_cast<const float*>(buffer), chunk.count);
        next = chunk.first + chunk.count;
    }
}

struct WindowStats {
    bool valid = false;         // at least one usable sample
    uint64_t count = 0;         // usable samples
    uint64_t invalidCount = 0;  // not finite before or after scaling
    bool pastNewest = false;    // the window ends beyond the newest sample
    double last = 0;
    double min = 0;
    double max = 0;
    double peakToPeak = 0;
    double mean = 0;
    double rms = 0;
};

// Statistics of the held samples of [start, end), each scaled as x * scale + offset. With tail > 0
// only the newest `tail` samples of the window count. The scratch, when given, is grown to 4096
// floats when empty and reused; otherwise a local buffer is used.
WindowStats windowStats(const ChannelTrace& trace, uint64_t start, uint64_t end, double scale, double offset,
                        uint64_t tail, std::vector<float>* scratch = nullptr);

}  // namespace dsp
