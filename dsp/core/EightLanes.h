#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/core/BucketExtremes.h"
#include "dsp/core/WideKernel.h"

// Eight float lanes for the display store's kernels, in the vector extensions of GCC and Clang, so
// that one definition compiles into both copies of a wide kernel. Everything here is inlined into
// the kernels; vectors pass by reference, as passing them by value would change the calling
// convention between the two copies.
namespace wave::lanes {

typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef uint32_t Uints8 __attribute__((vector_size(32)));

KV_KERNEL_INLINE void load8(Floats8& v, const float* p) { std::memcpy(&v, p, sizeof v); }
KV_KERNEL_INLINE void store8(float* p, const Floats8& v) { std::memcpy(p, &v, sizeof v); }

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

// Aggregates side by side, one per lane, taking x at offset `at` with strict comparisons, in sample
// order, which is Agg::add lane by lane: the earliest extreme stays on ties and NaN is never one.
template <class Values, class Offsets>
KV_KERNEL_INLINE void addExtremes(const Values& x, const Offsets& at, Values& low, Values& high, Offsets& lowAt,
                                  Offsets& highAt) {
    const auto lower = x < low;
    const auto higher = x > high;
    low = lower ? x : low;
    lowAt = lower ? at : lowAt;
    high = higher ? x : high;
    highAt = higher ? at : highAt;
}

// Eight buckets' aggregates side by side, one per lane (see addExtremes); infinities are not told
// apart here (see hasInfinity).
struct LaneExtremes {
    Floats8 low = Floats8{} + __builtin_inff();
    Floats8 high = Floats8{} - __builtin_inff();
    Ints8 lowAt = {};
    Ints8 highAt = {};

    KV_KERNEL_INLINE void add(const Floats8& x, int32_t offset) {
        addExtremes(x, Ints8{} + offset, low, high, lowAt, highAt);
    }

    // Lanes that took an infinity as an extreme, as bits; their aggregate must be made again.
    KV_KERNEL_INLINE uint32_t hasInfinity() const {
        const Ints8 bad = (low == -__builtin_inff()) | (high == __builtin_inff());
        uint32_t bits = 0;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) bits |= uint32_t(bad[i] & 1) << i;
        return bits;
    }

    // Lane i becomes the record at out[i * stride].
    KV_KERNEL_INLINE void write(Extremes* out, uint64_t stride) const {
        const Floats8 lowAtF = (Floats8)lowAt, highAtF = (Floats8)highAt;
        const Floats8 values0 = __builtin_shufflevector(low, high, 0, 8, 1, 9, 4, 12, 5, 13);
        const Floats8 values1 = __builtin_shufflevector(low, high, 2, 10, 3, 11, 6, 14, 7, 15);
        const Floats8 offsets0 = __builtin_shufflevector(lowAtF, highAtF, 0, 8, 1, 9, 4, 12, 5, 13);
        const Floats8 offsets1 = __builtin_shufflevector(lowAtF, highAtF, 2, 10, 3, 11, 6, 14, 7, 15);
        const Floats8 records[4] = {
            __builtin_shufflevector(values0, offsets0, 0, 1, 8, 9, 4, 5, 12, 13),    // lanes 0, 4
            __builtin_shufflevector(values0, offsets0, 2, 3, 10, 11, 6, 7, 14, 15),  // 1, 5
            __builtin_shufflevector(values1, offsets1, 0, 1, 8, 9, 4, 5, 12, 13),    // 2, 6
            __builtin_shufflevector(values1, offsets1, 2, 3, 10, 11, 6, 7, 14, 15),  // 3, 7
        };
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            std::memcpy(static_cast<void*>(out + i * stride), &records[i], sizeof(Extremes));
            std::memcpy(static_cast<void*>(out + (i + 4) * stride),
                        reinterpret_cast<const char*>(&records[i]) + sizeof(Extremes), sizeof(Extremes));
        }
    }
};

}  // namespace wave::lanes
