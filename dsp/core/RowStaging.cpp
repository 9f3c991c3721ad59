#include "dsp/core/RowStaging.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "dsp/core/EightLanes.h"
#include "dsp/core/WideKernel.h"

namespace dsp {

namespace {

using wave::lanes::Floats8;
using wave::lanes::Ints8;
using wave::lanes::Uints8;
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// Reverses the bytes of every `width`-byte element.
template <int kWidth>
KV_KERNEL_INLINE Uints8 swapBytes(const Uints8& w) {
    const Bytes32 b = (Bytes32)w;
    if constexpr (kWidth == 2) {
        return (Uints8)__builtin_shufflevector(b, b, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16, 19,
                                               18, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30);
    } else {
        return (Uints8)__builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17,
                                               16, 23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
    }
}

// The kStageChannels samples of a row from p on as two vectors of floats. Lane j of vector h holds
// channel laneChannel(h, j). What lies at or beyond `end` is never read.
template <class Raw, bool kSwap>
struct RowLoad {
    static constexpr uint32_t kBytes = kStageChannels * sizeof(Raw);

    static constexpr uint32_t laneChannel(int h, int j) { return sizeof(Raw) == 2 ? 2 * j + h : 8 * h + j; }

    KV_KERNEL_INLINE static void load(const uint8_t* p, const uint8_t* end, Floats8 v[2]) {
        if (p + kBytes <= end) {
            convert(p, v);
            return;
        }
        convert(Tail(p, end).bytes, v);
    }

    // The last rows of a buffer: what is not there reads as zeros.
    struct Tail {
        uint8_t bytes[kBytes] = {};
        KV_KERNEL_INLINE Tail(const uint8_t* p, const uint8_t* end) {
            if (p < end) std::memcpy(bytes, p, size_t(end - p));
        }
    };

    // 16-bit types: channel 2j in the low half of word j, channel 2j + 1 in its high half.
    KV_KERNEL_INLINE static Uints8 codes(const uint8_t* p, const uint8_t* end) {
        Uints8 w;
        std::memcpy(&w, p + kBytes <= end ? p : Tail(p, end).bytes, sizeof w);
        if constexpr (kSwap) w = swapBytes<2>(w);
        return w;
    }

    KV_KERNEL_INLINE static void floats(const Uints8& w, Floats8 v[2]) {
        if constexpr (std::is_signed_v<Raw>) {
            v[0] = __builtin_convertvector(((Ints8)w << 16) >> 16, Floats8);
            v[1] = __builtin_convertvector((Ints8)w >> 16, Floats8);
        } else {
            v[0] = __builtin_convertvector((Ints8)(w & 0xFFFFu), Floats8);
            v[1] = __builtin_convertvector((Ints8)(w >> 16), Floats8);
        }
    }

    KV_KERNEL_INLINE static void convert(const uint8_t* bytes, Floats8 v[2]) {
        if constexpr (sizeof(Raw) == 2) {
            floats(codes(bytes, bytes + kBytes), v);
        } else {
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                Uints8 w;
                std::memcpy(&w, bytes + 32 * h, sizeof w);
                if constexpr (kSwap) w = swapBytes<4>(w);
                if constexpr (std::is_same_v<Raw, float>) {
                    v[h] = (Floats8)w;
                } else if constexpr (std::is_signed_v<Raw>) {
                    v[h] = __builtin_convertvector((Ints8)w, Floats8);
                } else {
                    // Both halves are exact as floats, so their sum rounds once, as a conversion does.
                    v[h] = __builtin_convertvector((Ints8)(w >> 16), Floats8) * 65536.0f +
                           __builtin_convertvector((Ints8)(w & 0xFFFFu), Floats8);
                }
            }
        }
    }
};

// The extremes of sixteen 16-bit channels side by side, one per lane, compared as the codes
// themselves (unsigned ones with the sign bit flipped), which orders them as their floats: the same
// strict comparisons in sample order as LaneExtremes, on twice the lanes.
template <class Raw>
struct ShortExtremes {
    typedef int16_t Shorts16 __attribute__((vector_size(32)));
    static constexpr int16_t kFlip = std::is_signed_v<Raw> ? 0 : int16_t(0x8000);

    Shorts16 low, high, lowAt = {}, highAt = {};

    KV_KERNEL_INLINE void add(const Uints8& row, int16_t offset) {
        const Shorts16 x = (Shorts16)row ^ kFlip;
        if (offset == 0) {
            low = high = x;
            return;
        }
        const Shorts16 at = Shorts16{} + offset;
        const auto lower = x < low;
        const auto higher = x > high;
        low = lower ? x : low;
        lowAt = lower ? at : lowAt;
        high = higher ? x : high;
        highAt = higher ? at : highAt;
    }

    // Channels 2j (h = 0) and 2j + 1 (h = 1) of lane j, as LaneExtremes.
    KV_KERNEL_INLINE void split(wave::lanes::LaneExtremes e[2]) const {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            e[h].low = half(low ^ kFlip, h);
            e[h].high = half(high ^ kFlip, h);
            e[h].lowAt = (Ints8)halfBits((Uints8)lowAt, h);
            e[h].highAt = (Ints8)halfBits((Uints8)highAt, h);
        }
    }

    KV_KERNEL_INLINE static Uints8 halfBits(const Uints8& w, int h) { return h == 0 ? w & 0xFFFFu : w >> 16; }
    KV_KERNEL_INLINE static Floats8 half(const Shorts16& codes, int h) {
        const Uints8 w = (Uints8)codes;
        if constexpr (std::is_signed_v<Raw>) {
            return __builtin_convertvector(h == 0 ? ((Ints8)w << 16) >> 16 : (Ints8)w >> 16, Floats8);
        } else {
            return __builtin_convertvector((Ints8)halfBits(w, h), Floats8);
        }
    }
};

// Sixteen rows make a base bucket of every channel: each half of eight rows is reduced lane by lane
// (lanes are channels) and transposed into the channels' columns.
template <class Raw, bool kSwap>
KV_KERNEL_INLINE void stage(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
                            wave::Extremes* buckets) {
    using Load = RowLoad<Raw, kSwap>;
    constexpr bool kShort = sizeof(Raw) == 2;
    RowWalk walk(rows, first);
    const uint64_t offset = uint64_t(c0) * sizeof(Raw);
    for (uint32_t b = 0; b < count / wave::kBucket16; ++b) {
        wave::lanes::LaneExtremes e[2];
        ShortExtremes<Raw> shorts;
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            Floats8 r[2][8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                Floats8 v[2];
                const int offsetInBucket = 8 * half + k;
                if constexpr (kShort) {
                    const Uints8 w = Load::codes(walk.at() + offset, rows.end);
                    shorts.add(w, int16_t(offsetInBucket));
                    Load::floats(w, v);
                } else {
                    Load::load(walk.at() + offset, rows.end, v);
                    e[0].add(v[0], offsetInBucket);
                    e[1].add(v[1], offsetInBucket);
                }
                walk.next();
                r[0][k] = v[0];
                r[1][k] = v[1];
            }
            const uint32_t row = b * uint32_t(wave::kBucket16) + 8 * half;
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                wave::lanes::transpose(r[h]);
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                    wave::lanes::store8(columns + Load::laneChannel(h, j) * kStageRows + row, r[h][j]);
            }
        }
        if constexpr (kShort) shorts.split(e);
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

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

Stage stageFor(SampleType type, bool bigEndian) {
    static constexpr Stage kTable[5][2] = {
        {stageInt16, stageInt16Swapped},   {stageUint16, stageUint16Swapped},   {stageInt32, stageInt32Swapped},
        {stageUint32, stageUint32Swapped}, {stageFloat32, stageFloat32Swapped},
    };
    return kTable[uint8_t(type)][bigEndian != kHostBigEndian ? 1 : 0];
}

}  // namespace

void stageRows(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
               wave::Extremes* buckets) {
    if (uint8_t(rows.type) > uint8_t(SampleType::Float32)) return;
    stageFor(rows.type, rows.bigEndian)(rows, first, count, c0, columns, buckets);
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
