#include "dsp/core/RowStaging.h"

#include <cstring>
#include <type_traits>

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
        const Shorts16 lowCodes = low ^ kFlip, highCodes = high ^ kFlip;
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            half((Uints8)lowCodes, h, e[h].low);
            half((Uints8)highCodes, h, e[h].high);
            e[h].lowAt = (Ints8)(h == 0 ? (Uints8)lowAt & 0xFFFFu : (Uints8)lowAt >> 16);
            e[h].highAt = (Ints8)(h == 0 ? (Uints8)highAt & 0xFFFFu : (Uints8)highAt >> 16);
        }
    }

    // The codes in the low (h = 0) or high halves of the words, as floats.
    KV_KERNEL_INLINE static void half(const Uints8& w, int h, Floats8& out) {
        if constexpr (std::is_signed_v<Raw>) {
            out = __builtin_convertvector(h == 0 ? ((Ints8)w << 16) >> 16 : (Ints8)w >> 16, Floats8);
        } else {
            out = __builtin_convertvector((Ints8)(h == 0 ? w & 0xFFFFu : w >> 16), Floats8);
        }
    }
};

// Eight rows of the lanes of vector h become eight samples of each of their channels' columns.
template <class Load>
KV_KERNEL_INLINE void transposeIntoColumns(Floats8 r[8], float* columns, int h, uint32_t row) {
    wave::lanes::transpose(r);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) wave::lanes::store8(columns + Load::laneChannel(h, j) * kStageRows + row, r[j]);
}

// Sixteen rows make a base bucket of every channel: each half of eight rows is reduced lane by lane
// (lanes are channels) and transposed into the channels' columns. kChecked: some of the rows lie
// near the end of the buffer.
template <class Raw, bool kSwap, bool kChecked, class RowAt>
KV_KERNEL_INLINE void stageBucket(const RowAt& at, const uint8_t* end, uint32_t b, float* columns,
                                  wave::Extremes* buckets) {
    using Load = RowLoad<Raw, kSwap>;
    const uint8_t* const limit = kChecked ? end : nullptr;
    wave::lanes::LaneExtremes e[2];
    ShortExtremes<Raw> shorts;
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const uint32_t row = b * uint32_t(wave::kBucket16) + 8 * half;
        if constexpr (sizeof(Raw) == 2) {
            // The codes of eight rows, reduced as they come, then turned into floats one half of the
            // lanes at a time, so that the vectors of a transpose stay in registers.
            Uints8 codes[8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                Load::codes(at(8 * half + k), limit, codes[k]);
                if (half == 0 && k == 0) {
                    shorts.first(codes[k]);
                } else {
                    shorts.add(codes[k]);
                }
            }
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                Floats8 r[8];
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) ShortExtremes<Raw>::half(codes[k], h, r[k]);
                transposeIntoColumns<Load>(r, columns, h, row);
            }
        } else {
            Floats8 r[2][8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                Load::load(at(8 * half + k), limit, r[0][k], r[1][k]);
                e[0].add(r[0][k], 8 * half + k);
                e[1].add(r[1][k], 8 * half + k);
            }
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) transposeIntoColumns<Load>(r[h], columns, h, row);
        }
    }
    if constexpr (sizeof(Raw) == 2) shorts.split(e);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        // Lane j's record goes to channel laneChannel(h, j): channels are 2 apart for 16-bit types.
        wave::Extremes* out = buckets + Load::laneChannel(h, 0) * kStageBuckets + b;
        e[h].write(out, (Load::laneChannel(h, 1) - Load::laneChannel(h, 0)) * kStageBuckets);
        // Only floats hold infinities: such a bucket is made again from its column.
        if constexpr (std::is_same_v<Raw, float>) {
            for (uint32_t bits = e[h].hasInfinity(); bits != 0; bits &= bits - 1) {
                const uint32_t k = Load::laneChannel(h, __builtin_ctz(bits));
                wave::Extremes& agg = buckets[k * kStageBuckets + b];
                agg = wave::Extremes{};
                wave::accumulateExtremes(agg, columns + k * kStageRows + b * wave::kBucket16, wave::kBucket16, 0);
            }
        }
    }
}

// Where the sixteen rows of a bucket start: a frame apart with one point per frame, otherwise listed.
struct EvenRows {
    const uint8_t* first;
    uint64_t stride;
    KV_KERNEL_INLINE const uint8_t* operator()(int k) const { return first + k * stride; }
};
struct ListedRows {
    const uint8_t* at[16];
    KV_KERNEL_INLINE const uint8_t* operator()(int k) const { return at[k]; }
};

template <class Raw, bool kSwap, class RowAt>
KV_KERNEL_INLINE void stageAt(const RowAt& at, const uint8_t* end, uint32_t b, float* columns,
                              wave::Extremes* buckets) {
    // The rows of a bucket a few ahead, which may still lie in another core's cache.
    const uint64_t span = uint64_t(at(15) - at(0)) + uint64_t(at(15) - at(14));
    for (int k = 0; k < 16; k += 2) __builtin_prefetch(at(k) + 8 * span);
    if (at(15) + RowLoad<Raw, kSwap>::kBytes <= end) {
        stageBucket<Raw, kSwap, false>(at, end, b, columns, buckets);
    } else {
        stageBucket<Raw, kSwap, true>(at, end, b, columns, buckets);
    }
}

template <class Raw, bool kSwap>
KV_KERNEL_INLINE void stage(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
                            wave::Extremes* buckets) {
    const uint64_t offset = uint64_t(c0) * sizeof(Raw);
    if (rows.ratio == 1) {
        EvenRows at{rows.row(first) + offset, rows.frameBytes};
        for (uint32_t b = 0; b < count / wave::kBucket16; ++b, at.first += wave::kBucket16 * at.stride)
            stageAt<Raw, kSwap>(at, rows.end, b, columns, buckets);
        return;
    }
    RowWalk walk(rows, first);
    for (uint32_t b = 0; b < count / wave::kBucket16; ++b) {
        ListedRows at;
        for (int k = 0; k < 16; ++k, walk.next()) at.at[k] = walk.at() + offset;
        stageAt<Raw, kSwap>(at, rows.end, b, columns, buckets);
    }
}

using Stage = void (*)(const AnalogRows&, uint64_t, uint32_t, uint32_t, float*, wave::Extremes*);

#define KV_STAGE_KERNEL(name, Raw, swap)                                                                          \
    KV_WIDE_KERNEL void name(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns, \
                             wave::Extremes* buckets) {                                                           \
        stage<Raw, swap>(rows, first, count, c0, columns, buckets);                                               \
    }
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

constexpr Stage kStages[10] = {stageInt16,   stageInt16Swapped,  stageUint16, stageUint16Swapped,
                               stageInt32,   stageInt32Swapped,  stageUint32, stageUint32Swapped,
                               stageFloat32, stageFloat32Swapped};

}  // namespace

void stageRows(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
               wave::Extremes* buckets) {
#if defined(KV_PLAIN_KERNELS)
    stageRowsPlain(rows, first, count, c0, columns, buckets);
#else
    stageRowsWide(rows, first, count, c0, columns, buckets);
#endif
}

void stageRowsWide(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
                   wave::Extremes* buckets) {
    const int kernel = rowKernelIndex(rows.type, rows.bigEndian);
    if (kernel >= 0) kStages[kernel](rows, first, count, c0, columns, buckets);
}

void stageRowsPlain(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
                    wave::Extremes* buckets) {
    for (uint32_t k = 0; k < kStageChannels && c0 + k < rows.channels; ++k) {
        float* column = columns + k * kStageRows;
        rows.convertChannel(c0 + k, first, count, column);
        for (uint32_t b = 0; b < count / wave::kBucket16; ++b) {
            wave::Extremes& agg = buckets[k * kStageBuckets + b];
            agg = wave::Extremes{};
            wave::accumulateExtremes(agg, column + b * wave::kBucket16, wave::kBucket16, 0);
        }
    }
}

}  // namespace dsp
