#pragma once

#include <cfloat>
#include <cstdint>

namespace wave {

// One bucket's aggregate as the level-of-detail pyramid keeps it: the smallest and largest finite
// sample and their offsets from the bucket's first sample (the earliest sample on ties, comparing
// equal, so -0 and 0 alike). A bucket without a finite sample has min +inf and max -inf, so that
// merging needs no test for it. The layout is that of the two words a ring entry stores.
struct Extremes {
    float min = __builtin_inff();
    float max = -__builtin_inff();
    uint32_t minOffset = 0;
    uint32_t maxOffset = 0;

    bool empty() const { return !(min <= max); }
};

// b, the bucket of `span` samples that follows a, merged into a copy of a: b's extremes replace a's
// only when strictly beyond them.
inline Extremes merged(const Extremes& a, const Extremes& b, uint32_t span) {
    const bool lower = b.min < a.min;
    const bool higher = b.max > a.max;
    Extremes m;
    m.min = lower ? b.min : a.min;
    m.minOffset = lower ? b.minOffset + span : a.minOffset;
    m.max = higher ? b.max : a.max;
    m.maxOffset = higher ? b.maxOffset + span : a.maxOffset;
    return m;
}

// Adds x[0 .. n), at offsets offset, offset + 1, ... of their bucket, to e. Inline, so that e stays in
// registers for the few samples of a bucket's ends.
inline void accumulateExtremes(Extremes& e, const float* x, uint64_t n, uint32_t offset) {
    Extremes m = e;
    for (uint64_t i = 0; i < n; ++i) {
        const float v = x[i];
        if (!(v >= -FLT_MAX && v <= FLT_MAX)) continue;
        if (v < m.min) {
            m.min = v;
            m.minOffset = offset + uint32_t(i);
        }
        if (v > m.max) {
            m.max = v;
            m.maxOffset = offset + uint32_t(i);
        }
    }
    e = m;
}

// The aggregates of `buckets` whole buckets of kBucket16 samples: bucket i is x[16 i .. 16 i + 15].
constexpr uint64_t kBucket16 = 16;
void summarizeBuckets16(const float* x, uint64_t buckets, Extremes* out);

// out[p] = merged(children[2 p], children[2 p + 1], span) for p below `pairs`; the plain twin
// merges one pair at a time.
void mergePairs(const Extremes* children, uint64_t pairs, uint32_t span, Extremes* out);
void mergePairsPlain(const Extremes* children, uint64_t pairs, uint32_t span, Extremes* out);

}  // namespace wave
