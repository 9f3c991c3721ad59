#pragma once

// Arithmetic on four doubles at once through the vector extensions of GCC and Clang (two SSE2
// registers on the x86-64 baseline), without library calls or branches on values. Every function
// takes a double or Lanes, so one definition serves the vectorised bulk of a loop and its scalar
// remainder, and both give the same bits. The library using them compiles without contraction into
// fused multiply-adds, so the baseline and the wide copies of its kernels agree bit for bit too.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dsp/core/WideKernel.h"

// Lanes only ever pass between inlined functions, here and in the files using them, so the calling
// convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dsp {

using Lanes = double __attribute__((vector_size(32)));
using LaneMask = int64_t __attribute__((vector_size(32)));
constexpr uint32_t kLanes = 4;

template <class T>
KV_KERNEL_INLINE T splat(double value) {
    if constexpr (std::is_same_v<T, double>) {
        return value;
    } else {
        return T{} + value;
    }
}

template <class T>
KV_KERNEL_INLINE T load(const double* at) {
    if constexpr (std::is_same_v<T, double>) {
        return *at;
    } else {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
}

KV_KERNEL_INLINE void store(double* at, double value) { *at = value; }
KV_KERNEL_INLINE void store(double* at, Lanes value) { std::memcpy(at, &value, sizeof value); }

// f.template operator()<Lanes> (i) for each whole group of lanes from 0, then <double> for the rest.
template <class F>
KV_KERNEL_INLINE void forEachLane(uint32_t count, F&& f) {
    uint32_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {  // two independent chains in flight
        f.template operator()<Lanes>(i);
        f.template operator()<Lanes>(i + kLanes);
    }
    for (; i + kLanes <= count; i += kLanes) f.template operator()<Lanes>(i);
    for (; i < count; ++i) f.template operator()<double>(i);
}

KV_KERNEL_INLINE double select(bool condition, double yes, double no) { return condition ? yes : no; }
KV_KERNEL_INLINE Lanes select(LaneMask condition, Lanes yes, Lanes no) { return condition ? yes : no; }

KV_KERNEL_INLINE double magnitude(double x) { return std::abs(x); }
KV_KERNEL_INLINE Lanes magnitude(Lanes x) { return (Lanes)((LaneMask)x & std::numeric_limits<int64_t>::max()); }

// The magnitude of `size` with the sign of `sign`.
KV_KERNEL_INLINE double withSign(double size, double sign) { return std::copysign(size, sign); }
KV_KERNEL_INLINE Lanes withSign(Lanes size, Lanes sign) {
    const LaneMask bit = LaneMask{} + std::numeric_limits<int64_t>::min();
    return (Lanes)(((LaneMask)size & ~bit) | ((LaneMask)sign & bit));
}

// Nearest integer, halves to even, for |x| < 2^51.
template <class T>
KV_KERNEL_INLINE T roundToNearestInteger(T x) {
    constexpr double kShift = 0x1.8p52;
    return (x + kShift) - kShift;
}

// x - std::floor(x), bit for bit.
template <class T>
KV_KERNEL_INLINE T frac(T x) {
    // From 2^52 on every double is an integer; adding x - x keeps infinities and NaN as they are.
    const T small = select(magnitude(x) < 0x1p52, x, splat<T>(0.0)) + (x - x);
    const T shift = withSign(splat<T>(0x1p52), small);
    const T nearest = (small + shift) - shift;
    const T floor = withSign(nearest - select(nearest > small, splat<T>(1.0), splat<T>(0.0)), small);
    return small - floor;  // floor(-0.0) is -0.0
}

// Largest |x| fastSin evaluates; beyond it, and for NaN or infinity, it gives NaN.
constexpr double kFastSinLimit = 0x1p28;

// Tolerance, per unit of magnitude, of a value summed from a few fastSin terms instead of std::sin
// ones: the sine's own error is below 2^-51 (the reduction is exact to about 2^-100, the polynomial
// to 1.3e-18, the rest is a few roundings of 2^-53; the tests measure it), and some twenty products
// and sums of that magnitude may round differently by 2^-52 each. 2^-46 leaves a margin of four.
constexpr double kFastSinTolerance = 0x1p-46;

// sin(x): Cody-Waite reduction by π with a three-part constant (the first two parts have 25 bits,
// so q × part is exact for |q| < 2^28), then sin r = r + r³ g(r²) on [-π/2, π/2], g a degree-7
// Chebyshev fit (error 1.3e-18) evaluated by Estrin's scheme; the sign follows the parity of q.
template <class T>
KV_KERNEL_INLINE T fastSin(T x) {
    constexpr double kInvPi = 0x1.45f306dc9c883p-2;
    constexpr double kPiA = 0x1.921fb5p+1;
    constexpr double kPiB = 0x1.110b46p-25;
    constexpr double kPiC = 0x1.1a62633145c07p-53;
    const T in = select(magnitude(x) <= kFastSinLimit, x, splat<T>(std::numeric_limits<double>::quiet_NaN()));
    const T q = roundToNearestInteger(in * kInvPi);
    const T r = ((in - q * kPiA) - q * kPiB) - q * kPiC;
    const T y = r * r;
    const T y2 = y * y;
    const T y4 = y2 * y2;
    const T e01 = -0x1.5555555555555p-3 + 0x1.1111111111107p-7 * y;
    const T e23 = -0x1.a01a01a018aaap-13 + 0x1.71de3a54564dfp-19 * y;
    const T e45 = -0x1.ae6455a1c0795p-26 + 0x1.612401540ed0fp-33 * y;
    const T e67 = -0x1.ae51366b753a9p-41 + 0x1.89a43bea5b135p-49 * y;
    const T g = (e01 + y2 * e23) + y4 * (e45 + y2 * e67);
    const T s = r + (r * y) * g;
    const T half = q * 0.5;
    return select(half != roundToNearestInteger(half), -s, s);
}

}  // namespace dsp
