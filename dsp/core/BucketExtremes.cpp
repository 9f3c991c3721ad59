#include "dsp/core/BucketExtremes.h"

#include <cfloat>
#include <cstring>

#include "dsp/core/EightLanes.h"
#include "dsp/core/WideKernel.h"

namespace wave {

namespace {

using lanes::Floats8;
using lanes::Ints8;

static_assert(sizeof(Extremes) == 16, "a bucket's aggregate is two words");

// Eight buckets side by side, one per lane: their samples are transposed so that sample k of every
// bucket is one vector, then taken in sample order.
KV_KERNEL_INLINE void summarizeEight(const float* x, Extremes* out) {
    lanes::LaneExtremes e;
    // Unrolled throughout, so that the vectors stay in registers.
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        Floats8 r[8];
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b) {
            lanes::load8(r[b], x + b * kBucket16 + half * 8);
            // Infinities become NaN (0 x inf is NaN), finite values and signed zeros stay as they
            // are; NaN then fails every comparison, so it is never an extreme.
            r[b] += r[b] * 0.0f;
        }
        lanes::transpose(r);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) e.add(r[k], half * 8 + k);
    }
    e.write(out, 1);
}

KV_WIDE_KERNEL void summarize(const float* x, uint64_t buckets, Extremes* out) {
    uint64_t i = 0;
    for (; i + 8 <= buckets; i += 8) summarizeEight(x + i * kBucket16, out + i);
    for (; i < buckets; ++i) {
        out[i] = Extremes{};
        accumulateExtremes(out[i], x + i * kBucket16, kBucket16, 0);
    }
}

// Two pairs at once: each vector holds one bucket of either pair, lane 0 its minimum and lane 1 its
// maximum. The second bucket replaces the first where strictly beyond it, minimum lanes by `<` and
// maximum lanes by `>`, and its offsets move by the span of a child.
KV_WIDE_KERNEL void mergeTwoPairsAtATime(const Extremes* children, uint64_t pairs, uint32_t span, Extremes* out) {
    uint64_t p = 0;
    const Ints8 shift = {0, 0, int32_t(span), int32_t(span), 0, 0, int32_t(span), int32_t(span)};
    for (; p + 2 <= pairs; p += 2) {
        Floats8 first, second;
        std::memcpy(&first, children + 2 * p, sizeof first);        // a0 b0
        std::memcpy(&second, children + 2 * p + 2, sizeof second);  // a1 b1
        const Floats8 a = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11);
        const Floats8 b = __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
        const Ints8 lower = b<a, higher = b> a;
        const Ints8 take = __builtin_shufflevector(lower, higher, 0, 9, 0, 9, 4, 13, 4, 13);
        const Floats8 moved = (Floats8)((Ints8)b + shift);
        const Floats8 m = take ? moved : a;
        std::memcpy(static_cast<void*>(out + p), &m, sizeof m);
    }
    for (; p < pairs; ++p) out[p] = merged(children[2 * p], children[2 * p + 1], span);
}

}  // namespace

void mergePairs(const Extremes* children, uint64_t pairs, uint32_t span, Extremes* out) {
    mergeTwoPairsAtATime(children, pairs, span, out);
}

void mergePairsPlain(const Extremes* children, uint64_t pairs, uint32_t span, Extremes* out) {
    for (uint64_t p = 0; p < pairs; ++p) out[p] = merged(children[2 * p], children[2 * p + 1], span);
}

void summarizeBuckets16(const float* x, uint64_t buckets, Extremes* out) { summarize(x, buckets, out); }

}  // namespace wave
