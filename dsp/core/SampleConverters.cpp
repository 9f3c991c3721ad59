/*
 * Converts raw 16-bit, 32-bit and float samples of either byte order to floats, four at a time
 * where it can. sampleConverter picks a pair of functions from a table built at compile time, so
 * type and byte order are settled before any loop runs. One function of the pair extracts a single
 * channel at a given stride, the other transposes four adjacent channels into four columns. Both
 * load through loadFour; the first falls back to loadOne for strided or leftover samples. No state
 * is kept between calls.
 */
#include "dsp/core/SampleConverters.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace dsp::detail {

namespace {

typedef uint16_t Uint16x8 __attribute__((vector_size(16)));
typedef uint64_t Uint64x2 __attribute__((vector_size(16)));
typedef int32_t Int32x4 __attribute__((vector_size(16)));
typedef uint32_t Uint32x4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

template <typename V>
V swapBytes16(V v) {
    // A scalar uint16_t is shifted as an int and the return drops the excess: 0x1234 gives
    // 0x123412, kept as 0x3412.
    return (v << 8) | (v >> 8);
}

template <typename V>
V swapBytes32(V v) {
    return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

// One sample at p, stored in the opposite byte order when Swap is set.
template <typename Raw, bool Swap>
inline float loadOne(const uint8_t* p) {
    if constexpr (sizeof(Raw) == 2) {
        uint16_t w;
        // Copied, not dereferenced, because p need not be aligned for the type.
        std::memcpy(&w, p, 2);
        if constexpr (Swap) w = swapBytes16(w);
        return static_cast<float>(static_cast<Raw>(w));
    } else {
        uint32_t w;
        std::memcpy(&w, p, 4);
        if constexpr (Swap) w = swapBytes32(w);
        if constexpr (std::is_same_v<Raw, float>) {
            return std::bit_cast<float>(w);
        } else {
            return static_cast<float>(static_cast<Raw>(w));
        }
    }
}

// Four consecutive samples at p.
template <typename Raw, bool Swap>
inline Float4 loadFour(const uint8_t* p) {
    if constexpr (sizeof(Raw) == 2) {
        uint64_t bits;
        std::memcpy(&bits, p, 8);
        // Only the 8 bytes of the four samples are read; a full 16-byte load could run past the
        // end of the source.
        Uint16x8 w = std::bit_cast<Uint16x8>(Uint64x2{bits, 0});
        if constexpr (Swap) w = swapBytes16(w);
        // Each sample into the upper half of a 32-bit lane, then shifted down with its sign (or zeros).
        const Uint16x8 high = __builtin_shufflevector(w, w, 0, 0, 1, 1, 2, 2, 3, 3);
        // Doubling a sample fills the upper half in either host byte order. 0xFFFE becomes
        // 0xFFFEFFFE, which shifts down to -2 when signed and to 65534 when unsigned.
        if constexpr (std::is_same_v<Raw, int16_t>) {
            return __builtin_convertvector(std::bit_cast<Int32x4>(high) >> 16, Float4);
        } else {
            return __builtin_convertvector(std::bit_cast<Int32x4>(std::bit_cast<Uint32x4>(high) >> 16), Float4);
        }
    } else {
        Uint32x4 w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (Swap) w = swapBytes32(w);
        if constexpr (std::is_same_v<Raw, float>) {
            return std::bit_cast<Float4>(w);
        } else if constexpr (std::is_same_v<Raw, int32_t>) {
            return __builtin_convertvector(std::bit_cast<Int32x4>(w), Float4);
        } else {
            return __builtin_convertvector(w, Float4);
        }
    }
}

template <typename Raw, bool Swap>
void convertChannel(const uint8_t* src, size_t stride, uint32_t count, float* out) {
    uint32_t i = 0;
    if (stride == sizeof(Raw)) {
        // A contiguous run (a layout grouped by channel).
        for (; i + 4 <= count; i += 4) {
            const Float4 v = loadFour<Raw, Swap>(src + size_t(i) * sizeof(Raw));
            std::memcpy(out + i, &v, sizeof v);
        }
    }
    // Takes every sample of a strided channel, or the up to three left by the loop above: of 10
    // contiguous samples, 8 and 9.
    for (; i < count; ++i) out[i] = loadOne<Raw, Swap>(src + size_t(i) * stride);
}

// Four channels of `rows` rows spaced `rowStride` bytes apart, into columns starting at `out`.
// Four rows are loaded at once and transposed, so each input line is read once per group of
// channels instead of once per channel.
template <typename Raw, bool Swap>
inline void convertRows(const uint8_t* p, size_t rowStride, size_t rows, float* out, size_t column) {
    // Columns are spaced in floats, while rowStride counts bytes.
    float* col0 = out;
    float* col1 = out + column;
    float* col2 = out + 2 * column;
    float* col3 = out + 3 * column;
    size_t r = 0;
    for (; r + 4 <= rows; r += 4, p += 4 * rowStride) {
        const Float4 a = loadFour<Raw, Swap>(p);
        const Float4 b = loadFour<Raw, Swap>(p + rowStride);
        const Float4 c = loadFour<Raw, Swap>(p + 2 * rowStride);
        const Float4 d = loadFour<Raw, Swap>(p + 3 * rowStride);
        // Transposes in two steps: ab01 is a0 b0 a1 b1 and cd01 is c0 d0 c1 d1, so v0 becomes a0
        // b0 c0 d0, channel 0 of four successive rows.
        const Float4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const Float4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const Float4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        const Float4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        const Float4 v0 = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5);
        const Float4 v1 = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7);
        const Float4 v2 = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5);
        const Float4 v3 = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7);
        std::memcpy(col0 + r, &v0, sizeof v0);
        std::memcpy(col1 + r, &v1, sizeof v1);
        std::memcpy(col2 + r, &v2, sizeof v2);
        std::memcpy(col3 + r, &v3, sizeof v3);
    }
    // The last one to three rows. Each load still reads exactly four channels of one row, so
    // nothing beyond the group is touched.
    for (; r < rows; ++r, p += rowStride) {
        const Float4 a = loadFour<Raw, Swap>(p);
        col0[r] = a[0];
        col1[r] = a[1];
        col2[r] = a[2];
        col3[r] = a[3];
    }
}

template <typename Raw, bool Swap>
void convertFourChannels(const uint8_t* first, size_t frameBytes, size_t pointStride, uint32_t frames, uint32_t points,
                         float* out, size_t column) {
    // With one point per frame the frames themselves are the rows, so four of them go through a
    // transpose together. Otherwise rows are the points within a frame, and frame f starts at f *
    // points in each column: with 5 points, frame 2 at index 10.
    if (points == 1) {
        convertRows<Raw, Swap>(first, frameBytes, frames, out, column);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        convertRows<Raw, Swap>(first + size_t(f) * frameBytes, pointStride, points, out + size_t(f) * points, column);
    }
}

template <typename Raw, bool BigEndian>
constexpr SampleConverter converterFor() {
    // Swapping depends on the host as well: big-endian data is swapped on a little-endian host and
    // read as it is on a big-endian one.
    constexpr bool kSwap = BigEndian != kHostBigEndian;
    return {convertChannel<Raw, kSwap>, convertFourChannels<Raw, kSwap>};
}

}  // namespace

SampleConverter sampleConverter(SampleType type, bool bigEndian) {
    // Indexed directly by the enum's value, so the rows must keep the order of SampleType, and
    // type must be one of these five.
    static constexpr SampleConverter kTable[5][2] = {
        {converterFor<int16_t, false>(), converterFor<int16_t, true>()},
        {converterFor<uint16_t, false>(), converterFor<uint16_t, true>()},
        {converterFor<int32_t, false>(), converterFor<int32_t, true>()},
        {converterFor<uint32_t, false>(), converterFor<uint32_t, true>()},
        {converterFor<float, false>(), converterFor<float, true>()},
    };
    return kTable[static_cast<uint8_t>(type)][bigEndian ? 1 : 0];
}

}  // namespace dsp::detail
