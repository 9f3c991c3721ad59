#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/AtomicRing.h"
#include "dsp/core/BucketExtremes.h"
#include "dsp/core/RingClaim.h"
#include "dsp/core/WordRing.h"

namespace wave {

// Min/max pyramid beside a channel's sample ring: level 0 aggregates buckets of the base size, each
// higher level aggregates pairs of buckets of the level below. Every level is a ring holding at
// least the window. One thread pushes and clears; getBuckets, pickBucketSize and bucketSizeAt may
// run on another thread without a lock (the newest buckets may lag the samples by one bucket, and a
// bucket read while it changes may mix two of its states).
//
// A push adds its samples to the base level and then publishes once: the base buckets it completed
// are merged into the levels above, and every level's new buckets are stored. append and
// appendBuckets add without publishing, for a writer that publishes its own pushes (the channel
// trace); what they add becomes visible at the next publish, or earlier when a push completes more
// buckets than one publish takes at a time.
class WaveformLod {
public:
    // Aggregate of one bucket; the other fields are meaningless while valid is false.
    struct Agg {
        float min = 0;
        float max = 0;
        uint64_t minIndex = 0;  // earliest on ties
        uint64_t maxIndex = 0;  // earliest on ties
        bool valid = false;

        void add(float x, uint64_t index) {
            if (!std::isfinite(x)) return;
            if (!valid) {
                min = max = x;
                minIndex = maxIndex = index;
                valid = true;
                return;
            }
            if (x < min) {
                min = x;
                minIndex = index;
            }
            if (x > max) {
                max = x;
                maxIndex = index;
            }
        }
        void merge(const Agg& other);
    };

    // One bucket handed out by getBuckets: samples first..last, always valid.
    struct BucketAgg {
        uint64_t first = 0;
        uint64_t last = 0;
        uint64_t minIndex = 0;
        uint64_t maxIndex = 0;
        float min = 0;
        float max = 0;
        bool valid = false;
    };

    struct Point {
        uint64_t index = 0;
        float value = 0;
    };

    // A base size or level count of 0 counts as 1. A bucket's extremes are kept as offsets of 32
    // bits, so the base size is at most 2^32 and levels whose buckets would exceed 2^32 samples are
    // not built.
    WaveformLod(uint64_t capacity, uint64_t baseBucket, uint32_t levelCount);

    void push(float x);
    void push(const float* samples, uint64_t count);
    void push(const std::vector<float>& samples);
    // Adds samples without publishing them.
    void append(const float* samples, uint64_t count);
    // Whole base buckets aggregated elsewhere: true when the base size is kBucket16 and, after
    // `samples` more samples, the newest bucket is complete, so that the next sample starts a bucket.
    bool takesWholeBucketsAfter(uint64_t samples) const {
        return baseBucket_ == kBucket16 && samples >= missing_ && (samples - missing_) % kBucket16 == 0;
    }
    bool takesWholeBuckets() const { return takesWholeBucketsAfter(0); }
    // Adds `count` buckets of kBucket16 samples each, without publishing; false, adding nothing,
    // unless takesWholeBuckets.
    bool appendBuckets(const Extremes* buckets, uint64_t count);
    // Makes everything added visible to readers.
    void publish();
    // publish in the steps of dsp::publishRings, for a writer that publishes many pyramids at once:
    // claimRings merges the pending buckets upwards and claims the new ones, true when that raised
    // the claim (not when an owner claimed the samples first), storeRings stores them, commitRings
    // makes them visible. Nothing is added between the first step and the last.
    bool claimRings();
    void storeRings();
    void commitRings();
    // Back to the constructed counters; storage and sizes are kept. A read beside it returns nothing
    // it may have read from places stored after it.
    void clear();
    // The claim over the pyramid's rings, a sample count: a publish raises it itself, and an owner
    // that keeps a ring of its own over the same samples claims it through this one first.
    dsp::RingClaim& claim() { return claim_; }
    const dsp::RingClaim& claim() const { return claim_; }

    // Buckets of exactly `bucketSize` (a level's size) overlapping [first, end), ascending, whole
    // buckets that may reach beyond the span; buckets without a finite sample are left out. A bucket's
    // extreme indices lie inside the bucket; one the writer may have replaced meanwhile is left out.
    uint64_t getBuckets(uint64_t first, uint64_t end, uint64_t bucketSize, BucketAgg* out, uint64_t capacity) const;
    // Buckets of `bucketSize` (a level's size; 0 for any other) completed so far: buckets below it
    // no longer change until the ring reuses their places.
    uint64_t completedBuckets(uint64_t bucketSize) const;
    // Largest level bucket size not above factor x samples per pixel; the base size when none is.
    uint64_t pickBucketSize(uint64_t span, uint32_t pixels, uint32_t factor) const;
    // 0 for a level at or beyond the level count.
    uint64_t bucketSizeAt(uint32_t level) const;
    uint64_t ringSizeAt(uint32_t level) const;
    uint32_t levelCount() const { return levelCount_; }
    uint64_t capacity() const { return capacity_; }

private:
    // A bucket's aggregate as two single-word atomics, so that readers on another thread never race
    // the writer: the extremes as two floats and their offsets inside the bucket (Extremes' layout).
    using SharedAgg = std::atomic<uint64_t>[2];

    struct Level {
        uint64_t bucketSize = 0;
        uint64_t ringSize = 0;
        dsp::WordRing ring;                  // in rings_, two words a bucket
        std::atomic<uint64_t> committed{0};  // newest bucket written into the ring + 1
        // The bucket being filled, held outside the ring; kSwitching while it is replaced.
        std::atomic<int64_t> current{-1};
        SharedAgg currentShared;    // readers' view of it
        int64_t currentIndex = -1;  // the writer's copies
        Extremes currentAgg;
    };

    // Buckets of one level that a publish completed, ascending from `first`; left uninitialised
    // in arrays, as only what is written is read.
    struct Completed {
        uint64_t first;
        uint64_t count;
        Extremes* aggs;
    };

    // Base buckets completed and not yet merged upwards, from pendingFirst_ on: at most a push's
    // worth of the engine's (16384 samples), and no more than the base level's ring.
    static constexpr uint64_t kPending = 1024;

    // The current base bucket is complete and a new one begins: the old one joins the pending ones.
    void completeCurrent();
    // Room for n more pending buckets; publishes first when there is none.
    Extremes* pendingRoom(uint64_t n);
    // Room for the next n whole base buckets (n at most pendingCapacity_); takeWhole counts them in.
    Extremes* wholeRoom(uint64_t n);
    void takeWhole(uint64_t n);
    // Merges the children a level below completed into this level's buckets, into `into`.
    Completed mergeUp(Level& level, const Completed& children, Extremes* into);
    // The first bucket of `level` that no publish stores while the claim is `claimed`.
    uint64_t unwrittenAt(const Level& level, uint64_t claimed) const;
    static void storeCompleted(Level& level, const Completed& completed);
    static void publishCurrent(Level& level);
    static void store(SharedAgg& shared, const Extremes& agg);
    static bool load(const std::atomic<uint64_t>* shared, uint64_t bucket, uint64_t bucketSize, BucketAgg& out);

    uint64_t capacity_;
    uint64_t baseBucket_;
    uint32_t levelCount_;
    std::unique_ptr<Level[]> levels_;
    // Every level's ring in one storage, so that a large pyramid fills whole huge pages (see
    // dsp::allocateLines) rather than its levels each some of one.
    std::unique_ptr<dsp::LineArray<std::atomic<uint64_t>>> rings_;
    // In samples: no publish under a claim stores a bucket of a level from unwrittenAt on, so a reader
    // drops what it read of buckets a ring below that.
    dsp::RingClaim claim_;
    uint64_t pushed_ = 0;
    uint64_t bucketsStarted_ = 0;
    uint64_t missing_ = 0;  // samples still missing from the current level-0 bucket
    std::unique_ptr<Extremes[]> pending_;
    uint64_t pendingCapacity_ = 0;
    uint64_t pendingFirst_ = 0;
    uint64_t pendingCount_ = 0;
    // What a publish under way completed per level, the levels above the base merged into upper_:
    // each completes at most half the buckets of the level below, and one more.
    std::unique_ptr<Completed[]> done_;
    std::unique_ptr<Extremes[]> upper_;
    uint32_t touched_ = 0;  // levels whose buckets changed
};

}  // namespace wave
