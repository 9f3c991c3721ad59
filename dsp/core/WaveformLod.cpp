#include "dsp/core/WaveformLod.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dsp/core/AtomicRing.h"
#include "dsp/core/BucketExtremes.h"

namespace wave {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;
constexpr uint64_t kMaxBucket = uint64_t(1) << 32;
constexpr int64_t kSwitching = -2;

uint32_t levelsBelowMaxBucket(uint64_t base, uint32_t wanted) {
    uint32_t levels = 1;
    for (uint64_t size = base; levels < wanted && size * 2 <= kMaxBucket; size *= 2) ++levels;
    return levels;
}

}  // namespace

void WaveformLod::Agg::merge(const Agg& other) {
    if (!other.valid) return;
    if (!valid) {
        *this = other;
        return;
    }
    if (other.min < min) {
        min = other.min;
        minIndex = other.minIndex;
    }
    if (other.max > max) {
        max = other.max;
        maxIndex = other.maxIndex;
    }
}

WaveformLod::WaveformLod(uint64_t capacity, uint64_t baseBucket, uint32_t levelCount)
    : capacity_(capacity),
      baseBucket_(std::clamp<uint64_t>(baseBucket, 1, kMaxBucket)),
      levelCount_(levelsBelowMaxBucket(baseBucket_, std::max<uint32_t>(levelCount, 1))),
      levels_(std::make_unique<Level[]>(levelCount_)),
      pending_(nullptr) {
    const auto lineCeil = [](uint64_t n) { return (n + dsp::kLineWords - 1) / dsp::kLineWords * dsp::kLineWords; };
    uint64_t size = baseBucket_, entries = 0;
    for (uint32_t i = 0; i < levelCount_; ++i, size *= 2) {
        Level& level = levels_[i];
        level.bucketSize = size;
        level.ringSize = std::bit_ceil(capacity / size + 2);
        entries += lineCeil(2 * level.ringSize);
        store(level.currentShared, Extremes{});
    }
    rings_ = std::make_unique<dsp::LineArray<std::atomic<uint64_t>>>(entries);
    uint64_t at = 0;
    for (uint32_t i = 0; i < levelCount_; ++i) {
        levels_[i].ring = dsp::WordRing(rings_->get() + at, 2 * levels_[i].ringSize);
        at += lineCeil(2 * levels_[i].ringSize);
    }
    // A publish takes no more base buckets than their ring holds, so that small pyramids stay small.
    pendingCapacity_ = std::min(kPending, levels_[0].ringSize);
    pending_ = std::make_unique<Extremes[]>(pendingCapacity_);
    done_ = std::make_unique<Completed[]>(levelCount_);
    upper_ = std::make_unique<Extremes[]>(pendingCapacity_ + 2 * levelCount_);
}

void WaveformLod::push(float x) { push(&x, 1); }

void WaveformLod::push(const std::vector<float>& samples) { push(samples.data(), samples.size()); }

void WaveformLod::push(const float* samples, uint64_t count) {
    if (samples == nullptr || count == 0) return;
    append(samples, count);
    publish();
}

// Level 0 first: the rest of the current bucket, then whole buckets eight at a time, then the start
// of the next. A bucket stays current until the next one begins, as the per-sample rules have it.
void WaveformLod::append(const float* samples, uint64_t count) {
    if (samples == nullptr || count == 0) return;
    Level& base = levels_[0];
    uint64_t at = 0;
    if (missing_ > 0) {
        at = std::min(missing_, count);
        accumulateExtremes(base.currentAgg, samples, at, uint32_t(baseBucket_ - missing_));
        missing_ -= at;
    }
    if (baseBucket_ == kBucket16) {
        while (count - at >= kBucket16) {
            const uint64_t whole = std::min((count - at) / kBucket16, pendingCapacity_);
            summarizeBuckets16(samples + at, whole, wholeRoom(whole));
            takeWhole(whole);
            at += whole * kBucket16;
        }
    }
    while (at < count) {
        if (missing_ == 0) {
            completeCurrent();
            base.currentIndex = int64_t(bucketsStarted_++);
            base.currentAgg = Extremes{};
            missing_ = baseBucket_;
        }
        const uint64_t take = std::min(missing_, count - at);
        accumulateExtremes(base.currentAgg, samples + at, take, uint32_t(baseBucket_ - missing_));
        missing_ -= take;
        at += take;
    }
    pushed_ += count;
}

bool WaveformLod::appendBuckets(const Extremes* buckets, uint64_t count) {
    if (!takesWholeBuckets()) return false;
    if (buckets == nullptr || count == 0) return true;
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(count - done, pendingCapacity_);
        std::copy(buckets + done, buckets + done + n, wholeRoom(n));
        takeWhole(n);
        done += n;
    }
    pushed_ += count * kBucket16;
    return true;
}

void WaveformLod::completeCurrent() {
    const Level& base = levels_[0];
    if (base.currentIndex < 0) return;
    Extremes* room = pendingRoom(1);
    if (pendingCount_ == 0) pendingFirst_ = uint64_t(base.currentIndex);
    *room = base.currentAgg;
    ++pendingCount_;
}

Extremes* WaveformLod::pendingRoom(uint64_t n) {
    if (pendingCount_ + n > pendingCapacity_) publish();
    return pending_.get() + pendingCount_;
}

Extremes* WaveformLod::wholeRoom(uint64_t n) {
    completeCurrent();
    Extremes* room = pendingRoom(n);
    if (pendingCount_ == 0) pendingFirst_ = bucketsStarted_;
    return room;
}

// The newest of the n buckets written into wholeRoom stays current.
void WaveformLod::takeWhole(uint64_t n) {
    Level& base = levels_[0];
    pendingCount_ += n - 1;
    base.currentAgg = pending_[pendingCount_];
    base.currentIndex = int64_t(bucketsStarted_ + n - 1);
    bucketsStarted_ += n;
    missing_ = 0;
}

// The pending base buckets are merged level by level, each level pairwise from the buckets the
// level below completed; then every level stores its new buckets. Readers rely on the order: the
// claim covering them (this publish's, or its owner's made and fenced before), then the ring
// entries, then each level's committed count; and a new current bucket is announced as switching
// before its aggregate is replaced.
void WaveformLod::publish() {
    dsp::publishRings(1, [this](uint32_t) -> WaveformLod& { return *this; });
}

bool WaveformLod::claimRings() {
    done_[0] = Completed{pendingFirst_, pendingCount_, pending_.get()};
    touched_ = 1;
    uint64_t used = 0;
    for (; touched_ < levelCount_ && done_[touched_ - 1].count > 0; ++touched_) {
        done_[touched_] = mergeUp(levels_[touched_], done_[touched_ - 1], upper_.get() + used);
        used += done_[touched_].count;
    }
    // The claim names the base bucket after the newest completed one (see unwrittenAt).
    return done_[0].count > 0 && claim_.claim((done_[0].first + done_[0].count) * baseBucket_ + 1);
}

void WaveformLod::storeRings() {
    for (uint32_t r = 0; r < touched_; ++r) storeCompleted(levels_[r], done_[r]);
}

void WaveformLod::commitRings() {
    for (uint32_t r = 0; r < touched_; ++r) {
        if (done_[r].count > 0) levels_[r].committed.store(done_[r].first + done_[r].count, kRelease);
        publishCurrent(levels_[r]);
    }
    pendingCount_ = 0;
    touched_ = 0;
}

// Children a level below, merged pairwise into this level's buckets: the first child may complete
// the current bucket's pair; then the current bucket is complete, every following pair but the last
// makes a completed bucket, and the last pair, or a child left alone, is the new current bucket.
WaveformLod::Completed WaveformLod::mergeUp(Level& level, const Completed& children, Extremes* into) {
    Completed done{0, 0, into};
    const auto childSize = uint32_t(level.bucketSize / 2);
    const Extremes* child = children.aggs;
    uint64_t first = children.first, left = children.count;
    if (first % 2 == 1) {
        // Its sibling came before it, so their parent is the current bucket.
        level.currentAgg = merged(level.currentAgg, *child++, childSize);
        ++first;
        --left;
    }
    if (left == 0) return done;
    if (level.currentIndex >= 0) {
        done.first = uint64_t(level.currentIndex);
        into[done.count++] = level.currentAgg;
    } else {
        done.first = first / 2;
    }
    const uint64_t pairs = (left - 1) / 2;  // all but the newest bucket
    mergePairs(child, pairs, childSize, into + done.count);
    done.count += pairs;
    child += 2 * pairs;
    left -= 2 * pairs;
    level.currentIndex = int64_t((first + 2 * pairs) / 2);
    level.currentAgg = left == 2 ? merged(child[0], child[1], childSize) : child[0];
    return done;
}

// Only the newest ring size of them have places; the older ones a later bucket takes at once.
void WaveformLod::storeCompleted(Level& level, const Completed& completed) {
    static_assert(sizeof(Extremes) == sizeof(SharedAgg));
    const uint64_t kept = std::min(completed.count, level.ringSize);
    level.ring.store(2 * (completed.first + completed.count - kept), completed.aggs + (completed.count - kept),
                     2 * kept);
}

void WaveformLod::publishCurrent(Level& level) {
    const bool switched = level.current.load(kRelaxed) != level.currentIndex;
    if (switched) level.current.store(kSwitching, kRelease);
    store(level.currentShared, level.currentAgg);
    if (switched) level.current.store(level.currentIndex, kRelease);
}

inline void WaveformLod::store(SharedAgg& shared, const Extremes& agg) {
    uint64_t words[2];
    std::memcpy(words, &agg, sizeof words);
    shared[0].store(words[0], kRelease);
    shared[1].store(words[1], kRelease);
}

bool WaveformLod::load(const std::atomic<uint64_t>* shared, uint64_t bucket, uint64_t bucketSize, BucketAgg& out) {
    const uint64_t words[2] = {shared[0].load(kAcquire), shared[1].load(kAcquire)};
    Extremes agg;
    std::memcpy(static_cast<void*>(&agg), words, sizeof agg);
    if (agg.empty()) return false;
    // Both offsets come from states of this bucket, but are kept inside it whatever was read.
    const uint64_t first = bucket * bucketSize, last = bucketSize - 1;
    out = BucketAgg{first,
                    first + last,
                    first + std::min<uint64_t>(agg.minOffset, last),
                    first + std::min<uint64_t>(agg.maxOffset, last),
                    agg.min,
                    agg.max,
                    true};
    return true;
}

void WaveformLod::clear() {
    pushed_ = 0;
    pendingCount_ = 0;
    bucketsStarted_ = 0;
    missing_ = 0;
    claim_.reset([&] {
        for (uint32_t i = 0; i < levelCount_; ++i) {
            Level& l = levels_[i];
            l.current.store(-1, kRelease);
            l.committed.store(0, kRelaxed);
            l.currentIndex = -1;
            l.currentAgg = Extremes{};
            store(l.currentShared, l.currentAgg);
        }
    });
}

uint64_t WaveformLod::getBuckets(uint64_t first, uint64_t end, uint64_t bucketSize, BucketAgg* out,
                                 uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || first >= end || bucketSize == 0) return 0;
    const Level* level = nullptr;
    for (uint32_t i = 0; i < levelCount_ && level == nullptr; ++i) {
        if (levels_[i].bucketSize == bucketSize) level = &levels_[i];
    }
    if (level == nullptr) return 0;

    const uint64_t clears = claim_.resets();
    const int64_t current = level->current.load(kAcquire);
    const uint64_t committed = level->committed.load(kAcquire);
    uint64_t last = (end - 1) / bucketSize;
    if (current >= 0) {
        last = std::min(last, uint64_t(current));
    } else if (committed > 0) {
        last = std::min(last, committed - 1);  // also while a new current bucket is set up
    } else {
        return 0;
    }
    uint64_t j = first / bucketSize;
    if (committed > level->ringSize) j = std::max(j, committed - level->ringSize);  // older ones overwritten

    uint64_t written = 0;
    for (; j <= last && written < capacity; ++j) {
        const std::atomic<uint64_t>* shared = level->ring.at(2 * j);
        if (current >= 0 && j == uint64_t(current)) shared = level->currentShared;
        bool valid = load(shared, j, bucketSize, out[written]);
        // Replaced meanwhile by the next current bucket: this one has been committed by then.
        if (shared == level->currentShared && level->current.load(kAcquire) != current) {
            valid = load(level->ring.at(2 * j), j, bucketSize, out[written]);
        }
        if (valid) ++written;
    }
    // Leave out ring entries whose places a bucket one ring later may have taken while they were read.
    const uint64_t unwritten = unwrittenAt(*level, claim_.reread());
    if (!claim_.unchangedSince(clears)) return 0;  // a clear came between: places may hold other buckets
    uint64_t stale = 0;
    while (stale < written && out[stale].first / bucketSize + level->ringSize < unwritten) ++stale;
    if (stale > 0) std::copy(out + stale, out + written, out);
    return written - stale;
}

// Sample claimed - 1 lies in base bucket b or a later one than any completed, and a level's buckets
// are stored only up to its current one, the parent of the newest completed child: so level l stores
// none from (b + 1) / 2^l - 1 on, which is (claimed - 1 + base) / bucket size - 1.
uint64_t WaveformLod::unwrittenAt(const Level& level, uint64_t claimed) const {
    if (claimed == 0) return 0;
    const uint64_t beyond = (claimed - 1 + baseBucket_) / level.bucketSize;
    return beyond > 0 ? beyond - 1 : 0;
}

uint64_t WaveformLod::completedBuckets(uint64_t bucketSize) const {
    for (uint32_t i = 0; i < levelCount_; ++i)
        if (levels_[i].bucketSize == bucketSize) return levels_[i].committed.load(kAcquire);
    return 0;
}

uint64_t WaveformLod::pickBucketSize(uint64_t span, uint32_t pixels, uint32_t factor) const {
    if (pixels == 0 || factor == 0) return baseBucket_;
    const uint64_t perPixel = span < pixels ? 1 : span / pixels;
    const uint64_t limit = perPixel > UINT64_MAX / factor ? UINT64_MAX : perPixel * factor;
    uint64_t best = baseBucket_;
    for (uint32_t i = 0; i < levelCount_ && levels_[i].bucketSize <= limit; ++i) best = levels_[i].bucketSize;
    return best;
}

uint64_t WaveformLod::bucketSizeAt(uint32_t level) const { return level < levelCount_ ? levels_[level].bucketSize : 0; }

uint64_t WaveformLod::ringSizeAt(uint32_t level) const { return level < levelCount_ ? levels_[level].ringSize : 0; }

}  // namespace wave
