#include "dsp/core/WaveformLod.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstring>

namespace wave {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Agg::add over a run of samples. The extremes of the finite samples come first, four lanes at a
// time and without data-dependent branches; then the earliest sample equal to each, which is the one
// Agg::add keeps on ties (comparing equal, so -0 and 0 alike). Infinities fail both bounds; NaN
// compares false anyway.
void accumulate(WaveformLod::Agg& agg, const float* x, uint64_t n, uint64_t index) {
    typedef float Floats __attribute__((vector_size(16)));
    Floats low4 = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, high4 = -low4;
    decltype(low4 < high4) seen = {};
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Floats v;
        std::memcpy(&v, x + i, sizeof v);
        const auto finite = (v >= -FLT_MAX) & (v <= FLT_MAX);
        low4 = (finite & (v < low4)) ? v : low4;
        high4 = (finite & (v > high4)) ? v : high4;
        seen |= finite;
    }
    bool any = (seen[0] | seen[1]) | (seen[2] | seen[3]);
    float low = std::min(std::min(low4[0], low4[1]), std::min(low4[2], low4[3]));
    float high = std::max(std::max(high4[0], high4[1]), std::max(high4[2], high4[3]));
    for (; i < n; ++i) {
        const float v = x[i];
        if (!(v >= -FLT_MAX && v <= FLT_MAX)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
        any = true;
    }
    if (!any) return;
    if (!agg.valid || low < agg.min) {
        uint64_t k = 0;
        while (!(x[k] == low)) ++k;
        agg.min = x[k];
        agg.minIndex = index + k;
    }
    if (!agg.valid || high > agg.max) {
        uint64_t k = 0;
        while (!(x[k] == high)) ++k;
        agg.max = x[k];
        agg.maxIndex = index + k;
    }
    agg.valid = true;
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

void WaveformLod::SharedAgg::store(const Agg& a) {
    min.store(a.min, kRelaxed);
    max.store(a.max, kRelaxed);
    minIndex.store(a.minIndex, kRelaxed);
    maxIndex.store(a.maxIndex, kRelaxed);
    valid.store(a.valid, kRelaxed);
}

WaveformLod::Agg WaveformLod::SharedAgg::load() const {
    Agg a;
    a.valid = valid.load(kRelaxed);
    a.min = min.load(kRelaxed);
    a.max = max.load(kRelaxed);
    a.minIndex = minIndex.load(kRelaxed);
    a.maxIndex = maxIndex.load(kRelaxed);
    return a;
}

WaveformLod::WaveformLod(uint64_t capacity, uint64_t baseBucket, uint32_t levelCount)
    : capacity_(capacity),
      baseBucket_(baseBucket == 0 ? 1 : baseBucket),
      levelCount_(levelCount == 0 ? 1 : levelCount),
      levels_(std::make_unique<Level[]>(levelCount_)) {
    uint64_t size = baseBucket_;
    for (uint32_t i = 0; i < levelCount_; ++i, size *= 2) {
        Level& level = levels_[i];
        level.bucketSize = size;
        level.ringSize = std::bit_ceil(capacity / size + 2);
        level.mask = level.ringSize - 1;
        level.ring = std::make_unique<SharedAgg[]>(level.ringSize);
    }
}

void WaveformLod::push(float x) { push(&x, 1); }

void WaveformLod::push(const std::vector<float>& samples) { push(samples.data(), samples.size()); }

void WaveformLod::push(const float* samples, uint64_t count) {
    if (samples == nullptr || count == 0) return;
    Level& base = levels_[0];
    uint64_t index = pushed_;
    uint64_t done = 0;
    while (done < count) {
        if (missing_ == 0) {
            if (base.current.load(kRelaxed) >= 0) commit(0);
            base.currentAgg = Agg{};
            base.currentShared.store(base.currentAgg);
            base.current.store(int64_t(bucketsStarted_++), std::memory_order_release);
            missing_ = baseBucket_;
        }
        const uint64_t take = std::min(missing_, count - done);
        // Registers hold the aggregate; memory is touched once per bucket or call.
        accumulate(base.currentAgg, samples + done, take, index);
        base.currentShared.store(base.currentAgg);
        missing_ -= take;
        done += take;
        index += take;
    }
    pushed_ = index;
}

void WaveformLod::commit(uint32_t level) {
    Level& l = levels_[level];
    const uint64_t c = uint64_t(l.current.load(kRelaxed));
    l.ring[c & l.mask].store(l.currentAgg);
    l.committed.store(c + 1, std::memory_order_release);
    if (level + 1 < levelCount_) commitUp(level + 1, c, l.currentAgg);
}

void WaveformLod::commitUp(uint32_t level, uint64_t child, const Agg& agg) {
    Level& l = levels_[level];
    const int64_t parent = int64_t(child / 2);
    if (parent != l.current.load(kRelaxed)) {
        if (l.current.load(kRelaxed) >= 0) commit(level);
        l.currentAgg = Agg{};
        l.currentShared.store(l.currentAgg);
        l.current.store(parent, std::memory_order_release);
    }
    if (!agg.valid) return;
    l.currentAgg.merge(agg);
    l.currentShared.store(l.currentAgg);
}

void WaveformLod::clear() {
    pushed_ = 0;
    bucketsStarted_ = 0;
    missing_ = 0;
    for (uint32_t i = 0; i < levelCount_; ++i) {
        Level& l = levels_[i];
        l.committed.store(0, kRelaxed);
        l.current.store(-1, kRelaxed);
        l.currentAgg = Agg{};
        l.currentShared.store(l.currentAgg);
    }
}

uint64_t WaveformLod::getBuckets(uint64_t first, uint64_t end, uint64_t bucketSize, BucketAgg* out,
                                 uint64_t capacity) const {
    if (out == nullptr || capacity == 0 || first >= end || bucketSize == 0) return 0;
    const Level* level = nullptr;
    for (uint32_t i = 0; i < levelCount_ && level == nullptr; ++i) {
        if (levels_[i].bucketSize == bucketSize) level = &levels_[i];
    }
    if (level == nullptr) return 0;

    const int64_t current = level->current.load(std::memory_order_acquire);
    const uint64_t committed = level->committed.load(std::memory_order_acquire);
    uint64_t last = (end - 1) / bucketSize;
    if (current >= 0) {
        last = std::min(last, uint64_t(current));
    } else if (committed > 0) {
        last = std::min(last, committed - 1);
    } else {
        return 0;
    }
    uint64_t j = first / bucketSize;
    if (committed > level->ringSize) j = std::max(j, committed - level->ringSize);  // older ones overwritten

    uint64_t written = 0;
    for (; j <= last && written < capacity; ++j) {
        const Agg a = (current >= 0 && j == uint64_t(current)) ? level->currentShared.load()
                                                               : level->ring[j & level->mask].load();
        if (!a.valid) continue;
        out[written++] =
            BucketAgg{j * bucketSize, j * bucketSize + bucketSize - 1, a.minIndex, a.maxIndex, a.min, a.max, true};
    }
    return written;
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
