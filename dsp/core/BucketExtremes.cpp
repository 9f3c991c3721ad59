#include "dsp/core/BucketExtremes.h"

#include <cfloat>
#include <cstring>

#include "dsp/core/WideKernel.h"

namespace wave {

namespace {

typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

static_assert(sizeof(Extremes) == 16, "a bucket's aggregate is two words");

// Vectors go through references, as passing them by value would change the calling convention
// between the two copies.
KV_KERNEL_INLINE void load8(Floats8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// Rows r[b] become columns: afterwards r[k] lane b holds what r[b] lane k held.
KV_KERNEL_INLINE void transpose(Floats8 r[8]) {
    Floats8 t[8], u[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Eight buckets side by side, one per lane: their samples are transposed so that sample k of every
// bucket is one vector, then scanned in sample order with strict comparisons, which is Agg::add
// lane by lane: the earliest extreme stays on ties.
KV_KERNEL_INLINE void summarizeEight(const float* x, Extremes* out) {
    Floats8 low = {}, high = {};
    Ints8 lowAt = {}, highAt = {};
    low += __builtin_inff();
    high -= __builtin_inff();
    // Unrolled throughout, so that the vectors stay in registers.
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        Floats8 r[8];
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b) {
            load8(r[b], x + b * kBucket16 + half * 8);
            // Infinities become NaN (0 x inf is NaN), finite values and signed zeros stay as they
            // are; NaN then fails every comparison, so it is never an extreme.
            r[b] += r[b] * 0.0f;
        }
        transpose(r);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const Ints8 at = Ints8{} + (half * 8 + k);
            const auto lower = r[k] < low;
            const auto higher = r[k] > high;
            low = lower ? r[k] : low;
            lowAt = lower ? at : lowAt;
            high = higher ? r[k] : high;
            highAt = higher ? at : highAt;
        }
    }
    // Back to one record of min, max and offsets per bucket.
    const Floats8 lowAtF = (Floats8)lowAt, highAtF = (Floats8)highAt;
    const Floats8 values0 = __builtin_shufflevector(low, high, 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats8 values1 = __builtin_shufflevector(low, high, 2, 10, 3, 11, 6, 14, 7, 15);
    const Floats8 offsets0 = __builtin_shufflevector(lowAtF, highAtF, 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats8 offsets1 = __builtin_shufflevector(lowAtF, highAtF, 2, 10, 3, 11, 6, 14, 7, 15);
    const Floats8 records[4] = {
        __builtin_shufflevector(values0, offsets0, 0, 1, 8, 9, 4, 5, 12, 13),    // buckets 0, 4
        __builtin_shufflevector(values0, offsets0, 2, 3, 10, 11, 6, 7, 14, 15),  // 1, 5
        __builtin_shufflevector(values1, offsets1, 0, 1, 8, 9, 4, 5, 12, 13),    // 2, 6
        __builtin_shufflevector(values1, offsets1, 2, 3, 10, 11, 6, 7, 14, 15),  // 3, 7
    };
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        std::memcpy(static_cast<void*>(out + i), &records[i], sizeof(Extremes));
        std::memcpy(static_cast<void*>(out + i + 4), reinterpret_cast<const char*>(&records[i]) + sizeof(Extremes),
                    sizeof(Extremes));
    }
}

KV_WIDE_KERNEL void summarize(const float* x, uint64_t buckets, Extremes* out) {
    uint64_t i = 0;
    for (; i + 8 <= buckets; i += 8) summarizeEight(x + i * kBucket16, out + i);
    for (; i < buckets; ++i) {
        out[i] = Extremes{};
        accumulateExtremes(out[i], x + i * kBucket16, kBucket16, 0);
    }
}

}  // namespace

void summarizeBuckets16(const float* x, uint64_t buckets, Extremes* out) { summarize(x, buckets, out); }

}  // namespace wave
