#include "dsp/core/RowStaging.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dsp/core/EightLanes.h"
#include "dsp/core/RowLoad.h"
#include "dsp/core/WideKernel.h"

#if !defined(KV_PLAIN_KERNELS)
#include <immintrin.h>
#endif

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

// Sixteen samples of a channel, rows 0-7 in `low` and 8-15 in `high`, as the line at `to`: streamed
// in wide builds, where a line is written whole before the next, since lines left half written
// make streaming several times slower.
KV_KERNEL_INLINE void storeLine(std::atomic<uint64_t>* to, const Floats8& low, const Floats8& high) {
#if defined(KV_PLAIN_KERNELS)
    uint64_t words[8];
    std::memcpy(words, &low, sizeof low);
    std::memcpy(words + 4, &high, sizeof high);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) to[i].store(words[i], std::memory_order_relaxed);
#else
    // Each aligned word of a vector store is written whole, as the readers' single-word loads need.
    auto* out = reinterpret_cast<float*>(to);
    _mm_stream_ps(out, (__m128)__builtin_shufflevector(low, low, 0, 1, 2, 3));
    _mm_stream_ps(out + 4, (__m128)__builtin_shufflevector(low, low, 4, 5, 6, 7));
    _mm_stream_ps(out + 8, (__m128)__builtin_shufflevector(high, high, 0, 1, 2, 3));
    _mm_stream_ps(out + 12, (__m128)__builtin_shufflevector(high, high, 4, 5, 6, 7));
#endif
}

// Where the sixteen rows of a bucket start.
struct BucketRows {
    const uint8_t* at[16];
};

// The lanes of vector h of a row as floats.
template <class Raw, bool kSwap>
KV_KERNEL_INLINE void rowHalf(const uint8_t* p, int h, Floats8& out) {
    using Load = RowLoad<Raw, kSwap>;
    if constexpr (sizeof(Raw) == 2) {
        Uints8 codes;
        Load::codes(p, nullptr, codes);
        ShortExtremes<Raw>::half(codes, h, out);
    } else {
        Floats8 v[2];
        Load::convert(p, v);
        out = v[h];
    }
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
        Load::codes(rows.at[0], nullptr, codes);
        shorts.first(codes);
#pragma GCC unroll 15
        for (int k = 1; k < 16; ++k) {
            Load::codes(rows.at[k], nullptr, codes);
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
            if (std::atomic<uint64_t>* line = to.lines[Load::laneChannel(h, j)]) storeLine(line + b * 8, r[0][j], r[1][j]);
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

// The rows of a bucket that reaches the end of the buffer, copied into `bytes` with zeros for what
// is not there.
template <uint32_t kBytes>
void padRows(BucketRows& rows, const uint8_t* end, uint8_t (*bytes)[kBytes]) {
    for (int k = 0; k < 16; ++k) {
        std::memset(bytes[k], 0, kBytes);
        if (rows.at[k] < end) std::memcpy(bytes[k], rows.at[k], std::min<size_t>(kBytes, size_t(end - rows.at[k])));
        rows.at[k] = bytes[k];
    }
}

// One inlined bucket per kernel: the bucket reaching the end of the buffer is padded first.
template <class Raw, bool kSwap>
KV_KERNEL_INLINE void stage(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0,
                            const StageTargets& to) {
    constexpr uint32_t kBytes = RowLoad<Raw, kSwap>::kBytes;
    const uint64_t offset = uint64_t(c0) * sizeof(Raw);
    uint8_t padded[16][kBytes];
    RowWalk walk(rows, first);
    for (uint32_t b = 0; b < count / wave::kBucket16; ++b) {
        BucketRows at;
        for (int k = 0; k < 16; ++k, walk.next()) at.at[k] = walk.at() + offset;
        // The rows of a bucket a few ahead, which may still lie in another core's cache.
        const uint64_t span = uint64_t(at.at[15] - at.at[0]) + uint64_t(at.at[15] - at.at[14]);
        for (int k = 0; k < 16; k += 2) __builtin_prefetch(at.at[k] + 8 * span);
        if (at.at[15] + kBytes > rows.end) padRows<kBytes>(at, rows.end, padded);
        stageBucket<Raw, kSwap>(at, b, to);
    }
}

using Stage = void (*)(const AnalogRows&, uint64_t, uint32_t, uint32_t, const StageTargets&);

#define KV_STAGE_KERNEL(name, Raw, swap)                                                                          \
    KV_WIDE_KERNEL void name(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, \
                             const StageTargets& to) {                                              \
        stage<Raw, swap>(rows, first, count, c0, to);                                               \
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

void stageRows(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to) {
#if defined(KV_PLAIN_KERNELS)
    stageRowsPlain(rows, first, count, c0, to);
#else
    stageRowsWide(rows, first, count, c0, to);
#endif
}

void stageRowsWide(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to) {
    const int kernel = rowKernelIndex(rows.type, rows.bigEndian);
    if (kernel >= 0) kStages[kernel](rows, first, count, c0, to);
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
