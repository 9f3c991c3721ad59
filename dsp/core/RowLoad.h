#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/core/EightLanes.h"
#include "dsp/core/FrameLayout.h"
#include "dsp/core/WideKernel.h"

// The one conversion of interleaved rows (AnalogRows) into floats that the sinks taking rows share,
// inlined into their wide kernels: sixteen channels of a row at a time, lanes being channels.
namespace dsp {

constexpr uint32_t kRowChannels = 16;

using wave::lanes::Floats8;
using wave::lanes::Ints8;
using wave::lanes::Uints8;
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// Reverses the bytes of every `width`-byte element. Vectors go through references, as passing them
// by value would change the calling convention between the two copies of a kernel.
template <int kWidth>
KV_KERNEL_INLINE void swapBytes(Uints8& w) {
    const Bytes32 b = (Bytes32)w;
    if constexpr (kWidth == 2) {
        w = (Uints8)__builtin_shufflevector(b, b, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16, 19, 18,
                                            21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30);
    } else {
        w = (Uints8)__builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16,
                                            23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
    }
}

// The kRowChannels samples of a row from p on as two vectors of floats. Lane j of vector h holds
// channel laneChannel(h, j). What lies at or beyond `end` is never read.
template <class Raw, bool kSwap>
struct RowLoad {
    using Sample = Raw;
    static constexpr bool kSwapped = kSwap;
    static constexpr uint32_t kBytes = kRowChannels * sizeof(Raw);

    static constexpr uint32_t laneChannel(int h, int j) { return sizeof(Raw) == 2 ? 2 * j + h : 8 * h + j; }

    // `end` nullptr: the whole row is there.
    KV_KERNEL_INLINE static void load(const uint8_t* p, const uint8_t* end, Floats8& v0, Floats8& v1) {
        Floats8 v[2];
        Tail tail;
        convert(tail.of(p, end), v);
        v0 = v[0];
        v1 = v[1];
    }

    // The one rule for the last rows of a buffer: a row reaching `end` (nullptr: none does) is read
    // from a copy in which what is not there reads as zeros.
    struct Tail {
        uint8_t bytes[kBytes];
        KV_KERNEL_INLINE const uint8_t* of(const uint8_t* p, const uint8_t* end) {
            if (end == nullptr || p + kBytes <= end) return p;
            std::memset(bytes, 0, kBytes);
            if (p < end) std::memcpy(bytes, p, size_t(end - p));
            return bytes;
        }
    };

    // 16-bit types: channel 2j in the low half of word j, channel 2j + 1 in its high half.
    KV_KERNEL_INLINE static void codes(const uint8_t* p, Uints8& w) {
        std::memcpy(&w, p, sizeof w);
        if constexpr (kSwap) swapBytes<2>(w);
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
            Uints8 w;
            codes(bytes, w);
            floats(w, v);
        } else {
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                Uints8 w;
                std::memcpy(&w, bytes + 32 * h, sizeof w);
                if constexpr (kSwap) swapBytes<4>(w);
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

// Whether rows of the sample type can be taken by withRowLoad.
inline bool takesRowsOf(SampleType type) { return uint8_t(type) <= uint8_t(SampleType::Float32); }

template <class Raw, class Kernel>
KV_KERNEL_INLINE void withByteOrder(bool swap, Kernel& kernel) {
    if (swap) {
        kernel(RowLoad<Raw, true>{});
    } else {
        kernel(RowLoad<Raw, false>{});
    }
}

// The one dispatch over sample type and byte order of the sinks that take rows: calls
// kernel(RowLoad<Raw, kSwap>{}) for the rows' type and order, nothing for a type takesRowsOf
// refuses. Inlined into a sink's wide kernel, each type and order gets a loop of its own in both
// copies of the kernel; or the kernel picks a wide kernel of its own for the RowLoad it gets.
template <class Kernel>
KV_KERNEL_INLINE void withRowLoad(SampleType type, bool bigEndian, Kernel&& kernel) {
    const bool swap = bigEndian != (std::endian::native == std::endian::big);
    switch (type) {
        case SampleType::Int16:
            withByteOrder<int16_t>(swap, kernel);
            break;
        case SampleType::Uint16:
            withByteOrder<uint16_t>(swap, kernel);
            break;
        case SampleType::Int32:
            withByteOrder<int32_t>(swap, kernel);
            break;
        case SampleType::Uint32:
            withByteOrder<uint32_t>(swap, kernel);
            break;
        case SampleType::Float32:
            withByteOrder<float>(swap, kernel);
            break;
    }
}

}  // namespace dsp
