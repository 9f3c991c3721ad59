#include "dsp/sources/QuantizeWithin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/sources/VectorMath.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

namespace {

constexpr double kRecompute = std::numeric_limits<double>::quiet_NaN();

// The single-precision value, as a double.
KV_KERNEL_INLINE double singlePrecision(double x) { return static_cast<float>(x); }
KV_KERNEL_INLINE Lanes singlePrecision(Lanes x) {
    using Floats = float __attribute__((vector_size(16)));
    return __builtin_convertvector(__builtin_convertvector(x, Floats), Lanes);
}

}  // namespace

KV_WIDE_KERNEL void quantizeWithin(const double* values, uint32_t count, double tolerance, SampleType type,
                                   double* out) {
    if (type == SampleType::Float32) {
        forEachLane(count, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
            const T value = load<T>(values + i);
            // Rounding is monotonic: equal ends leave the exact value no other result. Around zero
            // its sign is left to the exact computation.
            const T low = singlePrecision(value - tolerance);
            const T high = singlePrecision(value + tolerance);
            store(out + i, select((low == high) & (low != 0), low, splat<T>(kRecompute)));
        });
        return;
    }
    double lowest = 0;
    double highest = 0;
    virtualCodeRange(type, lowest, highest);
    if (lowest == highest) {
        for (uint32_t i = 0; i < count; ++i) out[i] = kRecompute;  // unknown type
        return;
    }
    forEachLane(count, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
        const T value = load<T>(values + i);
        const T nearest = roundToNearestInteger(value);
        // Closer than half a step to `nearest` even with the tolerance: the exact value rounds to it
        // too, ties being out of reach. The test fails for NaN and values too large to round here.
        const T margin = magnitude(value - nearest) + tolerance;
        const T clamped =
            select(nearest < lowest, splat<T>(lowest), select(nearest > highest, splat<T>(highest), nearest));
        store(out + i, select((margin < 0.5) & (magnitude(value) < 0x1p50), clamped, splat<T>(kRecompute)));
    });
}

// The same rules as quantizeWithin, solved for the tolerance: integers keep their nearest code while
// the distance to it stays below half a step; a single keeps its float while it stays between the
// midpoints to the neighbouring floats.
double quantizeMargin(double value, double tolerance, SampleType type, double& code) {
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    code = kRecompute;
    if (type == SampleType::Float32) {
        const float single = static_cast<float>(value);
        if (single == 0 || !std::isfinite(single)) return kNone;
        const double below = (double(single) + double(std::nextafter(single, -INFINITY))) / 2;
        const double above = (double(single) + double(std::nextafter(single, INFINITY))) / 2;
        code = single;
        return std::min(value - below, above - value) - tolerance;
    }
    double lowest = 0;
    double highest = 0;
    virtualCodeRange(type, lowest, highest);
    if (lowest == highest || !(std::abs(value) < 0x1p50)) return kNone;
    const double nearest = roundToNearestInteger(value);
    code = std::clamp(nearest, lowest, highest);
    return 0.5 - std::abs(value - nearest) - tolerance;
}

}  // namespace dsp
