#include "dsp/core/RowStaging.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dsp/core/AtomicRing.h"
#include "dsp/core/EightLanes.h"
#include "dsp/core/RowLoad.h"
#include "dsp/core/WideKernel.h"

namespace dsp {

namespace {

static_assert(kStageChannels == kRowChannels, "a pass takes one row load of channels");

// The extremes of sixteen 16-bit channels side by side, one per lane, compared as the codes
// themselves (unsigned ones with the sign bit flipped), which orders them as their floats: the same
// strict comparisons in sample order as LaneExtremes, on twice the lanes.
template <class Raw>
struct ShortExtremes {
    typedef int16_t Shorts16 __attribute__((vector_size(32)));
    static constexpr int16_t kFlip = std::is_signed_v<Raw> ? 0 : int16_t(0x8000);

    Shorts16 low, high, lowAt = {}, highAt = {};
    Shorts16 next = {};  // the offset of the next row in the bucket

    KV_KERNEL_INLINE void first(const Uints8& row) {
        low = high = (Shorts16)row ^ kFlip;
        next += 1;
    }

    KV_KERNEL_INLINE void add(const Uints8& row) {
        wave::lanes::addExtremes((Shorts16)row ^ kFlip, next, low, high, lowAt, highAt);
        next += 1;
    }

    // Channels 2j (h = 0) and 2j + 1 (h = 1) of lane j, as LaneExtremes.
    KV_KERNEL_INLINE void split(wave::lanes::LaneExtremes e[2]) const {
        using Codes = RowLoad<Raw, false>;
        Floats8 lows[2], highs[2];
        Codes::floats((Uints8)(low ^ kFlip), lows);
        Codes::floats((Uints8)(high ^ kFlip), highs);
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            e[h].low = lows[h];
            e[h].high = highs[h];
            e[h].lowAt = (Ints8)(h == 0 ? (Uints8)lowAt & 0xFFFFu : (Uints8)lowAt >> 16);
            e[h].highAt = (Ints8)(h == 0 ? (Uints8)highAt & 0xFFFFu : (Uints8)highAt >> 16);
        }
    }
};

// Where the sixteen rows of a bucket start.
struct BucketRows {
    const uint8_t* at[16];
};

// The lanes of vector h of a row as floats (the other half is left unconverted once inlined).
template <class Raw, bool kSwap>
KV_KERNEL_INLINE void rowHalf(const uint8_t* p, int h, Floats8& out) {
    Floats8 v[2];
    RowLoad<Raw, kSwap>::convert(p, v);
    out = v[h];
}

// Sixteen rows make a base bucket of every channel: the rows are reduced lane by lane (lanes are
// channels), then read again one half of the lanes at a time, transposed eight rows at a time and
// stored a channel's line at a time.
template <class Raw, bool kSwap>
KV_KERNEL_INLINE void stageBucket(const BucketRows& rows, uint32_t b, const StageTargets& to) {
    using Load = RowLoad<Raw, kSwap>;
    wave::lanes::LaneExtremes e[2];
    if constexpr (sizeof(Raw) == 2) {
        ShortExtremes<Raw> shorts;
        Uints8 codes;
        Load::codes(rows.at[0], codes);
        shorts.first(codes);
#pragma GCC unroll 15
        for (int k = 1; k < 16; ++k) {
            Load::codes(rows.at[k], codes);
            shorts.add(codes);
        }
        shorts.split(e);
    } else {
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            Floats8 v[2];
            Load::convert(rows.at[k], v);
            e[0].add(v[0], k);
            e[1].add(v[1], k);
        }
    }
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        Floats8 r[2][8];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) rowHalf<Raw, kSwap>(rows.at[8 * half + k], h, r[half][k]);
            wave::lanes::transpose(r[half]);
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            if (std::atomic<uint64_t>* line = to.lines[Load::laneChannel(h, j)])
                storeLine(line + b * 8, r[0][j], r[1][j]);
        }
        // Lane j's record goes to channel laneChannel(h, j): channels are 2 apart for 16-bit types.
        wave::Extremes* out = to.buckets + Load::laneChannel(h, 0) * kStageBuckets + b;
        e[h].write(out, (Load::laneChannel(h, 1) - Load::laneChannel(h, 0)) * kStageBuckets);
        // Only floats hold infinities: such a bucket is made again from its samples.
        if constexpr (std::is_same_v<Raw, float>) {
            for (uint32_t bits = e[h].hasInfinity(); bits != 0; bits &= bits - 1) {
                const int j = __builtin_ctz(bits);
                float x[16];
                for (int k = 0; k < 16; ++k) {
                    Floats8 v;
                    rowHalf<Raw, kSwap>(rows.at[k], h, v);
                    x[k] = v[j];
                }
                wave::Extremes& agg = to.buckets[Load::laneChannel(h, j) * kStageBuckets + b];
                agg = wave::Extremes{};
                wave::accumulateExtremes(agg, x, wave::kBucket16, 0);
            }
        }
    }
}

// The rows of a bucket reaching the end of the buffer, read as RowLoad reads the last rows of a
// buffer: out of the kernel, which takes it once per buffer at most and stays small without it.
template <class Load>
__attribute__((noinline)) void padBucket(BucketRows& rows, const uint8_t* end, typename Load::Tail (&padded)[16]) {
    for (int k = 0; k < 16; ++k) rows.at[k] = padded[k].of(rows.at[k], end);
}

// One inlined bucket per kernel.
template <class Raw, bool kSwap>
KV_KERNEL_INLINE void stage(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0,
                            const StageTargets& to) {
    using Load = RowLoad<Raw, kSwap>;
    const uint64_t offset = uint64_t(c0) * sizeof(Raw);
    typename Load::Tail padded[16];
    RowWalk walk(rows, first);
    for (uint32_t b = 0; b < count / wave::kBucket16; ++b) {
        BucketRows at;
        for (int k = 0; k < 16; ++k, walk.next()) at.at[k] = walk.at() + offset;
        // The rows of a bucket a few ahead, which may still lie in another core's cache.
        const uint64_t span = uint64_t(at.at[15] - at.at[0]) + uint64_t(at.at[15] - at.at[14]);
        for (int k = 0; k < 16; k += 2) __builtin_prefetch(at.at[k] + 8 * span);
        if (at.at[15] + Load::kBytes > rows.end) padBucket<Load>(at, rows.end, padded);
        stageBucket<Raw, kSwap>(at, b, to);
    }
}

using Stage = void (*)(const AnalogRows&, uint64_t, uint32_t, uint32_t, const StageTargets&);

// A wide kernel of its own for each sample type and byte order, found through withRowLoad by the
// RowLoad it takes: measured beside one kernel that dispatches inside, these are several per cent
// faster.
#define KV_STAGE_KERNEL(name, Raw, swap)                                                          \
    KV_WIDE_KERNEL void name(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, \
                             const StageTargets& to) {                                            \
        stage<Raw, swap>(rows, first, count, c0, to);                                             \
    }                                                                                             \
    constexpr Stage kernelFor(RowLoad<Raw, swap>) { return name; }
KV_STAGE_KERNEL(stageInt16, int16_t, false)
KV_STAGE_KERNEL(stageInt16Swapped, int16_t, true)
KV_STAGE_KERNEL(stageUint16, uint16_t, false)
KV_STAGE_KERNEL(stageUint16Swapped, uint16_t, true)
KV_STAGE_KERNEL(stageInt32, int32_t, false)
KV_STAGE_KERNEL(stageInt32Swapped, int32_t, true)
KV_STAGE_KERNEL(stageUint32, uint32_t, false)
KV_STAGE_KERNEL(stageUint32Swapped, uint32_t, true)
KV_STAGE_KERNEL(stageFloat32, float, false)
KV_STAGE_KERNEL(stageFloat32Swapped, float, true)
#undef KV_STAGE_KERNEL

}  // namespace

void stageRows(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to) {
#if defined(KV_PLAIN_KERNELS)
    stageRowsPlain(rows, first, count, c0, to);
#else
    stageRowsWide(rows, first, count, c0, to);
#endif
}

void stageRowsWide(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to) {
    withRowLoad(rows.type, rows.bigEndian, [&](auto load) { kernelFor(load)(rows, first, count, c0, to); });
}

void stageRowsPlain(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to) {
    float column[kStageRows];
    for (uint32_t k = 0; k < kStageChannels && c0 + k < rows.channels; ++k) {
        rows.convertChannel(c0 + k, first, count, column);
        for (uint32_t i = 0; to.lines[k] != nullptr && i < count; i += 2) {
            uint64_t pair;
            std::memcpy(&pair, column + i, sizeof pair);
            to.lines[k][i / 2].store(pair, std::memory_order_relaxed);
        }
        for (uint32_t b = 0; b < count / wave::kBucket16; ++b) {
            wave::Extremes& agg = to.buckets[k * kStageBuckets + b];
            agg = wave::Extremes{};
            wave::accumulateExtremes(agg, column + b * wave::kBucket16, wave::kBucket16, 0);
        }
    }
}

}  // namespace dsp
