/*
 * Chooses round spacings for axis ticks, lists the tick positions and prints their labels. A step
 * from tickStep or nextTickStep feeds tickValues for the positions and formatTick for the text,
 * which takes its decimals from the same step so that neighbouring labels differ. A step of 0
 * stands for no usable step: tickValues then gives an empty list. The functions share no state.
 */
#include "gui/plot/PlotTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gui::plot {

namespace {

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// Beyond these, fixed-point labels get long; significant digits read better.
constexpr double kLargestFixed = 1e9;
constexpr int kMostDecimals = 9;

}  // namespace

double tickStep(double range, double pixels, double minSpacingPx) {
    if (!positive(range) || !positive(pixels) || !positive(minSpacingPx)) return 0.0;
    // Plot units covered by the smallest allowed gap. A range of 10 over 500 pixels with 60 pixels
    // of spacing gives 1.2; its decade is 1, so the step becomes 2 and ticks lie 100 pixels apart.
    const double raw = range * minSpacingPx / pixels;
    if (!positive(raw)) return 0.0;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * decade >= raw) return m * decade;
    }
    return 10.0 * decade;
}

double nextTickStep(double step) {
    if (!positive(step)) return 0.0;
    // The small addend keeps a power of ten in its own decade when log10 lands just below the
    // whole number. The loose limits 1.5 and 3.5 absorb rounding in the mantissa: 0.2 has decade
    // 0.1 and mantissa 2, so 0.5 follows.
    const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = step / decade;
    if (mantissa < 1.5) return 2.0 * decade;
    if (mantissa < 3.5) return 5.0 * decade;
    return 10.0 * decade;
}

void tickValues(double min, double max, double step, std::vector<double>& out, size_t maxCount) {
    out.clear();
    if (!positive(step) || !std::isfinite(min) || !std::isfinite(max) || max < min) return;
    const double eps = 1e-9;
    // Works in whole multiples of the step. The slack keeps end ticks that division rounds away:
    // 0.3 / 0.1 is slightly under 3 in doubles, and a plain floor would lose the tick at 0.3.
    const double first = std::ceil(min / step - eps);
    const double last = std::floor(max / step + eps);
    if (!std::isfinite(first) || !std::isfinite(last)) return;
    for (double n = first; n <= last && out.size() < maxCount; n += 1.0) {
        // Multiplying afresh keeps rounding errors from adding up along the axis.
        double v = n * step;
        if (std::fabs(v) < step * 1e-6) v = 0.0;
        out.push_back(v);
    }
}

int tickDecimals(double step) {
    if (!positive(step)) return 0;
    // A step of 0.05 has floor(log10) = -2 and so needs 2 decimals; a step of 20 gives -1, which
    // the clamp turns into 0.
    const int d = -static_cast<int>(std::floor(std::log10(step) + 1e-9));
    return std::clamp(d, 0, 17);
}

int formatTick(char* buf, size_t size, double value, double step, int extraDecimals) {
    if (size == 0) return 0;
    const int decimals = tickDecimals(step) + std::max(extraDecimals, 0);
    int n = 0;
    if (!std::isfinite(value)) {
        n = std::snprintf(buf, size, "%g", value);
    } else if (std::fabs(value) >= kLargestFixed || decimals > kMostDecimals) {
        const double magnitude = std::max(std::fabs(value), positive(step) ? step : 1.0);
        // Counts the digits from the value's leading one down to the step's. For 2.5e9 with a step
        // of 5e8 that is 9 - 8 + 1 = 2, printed as 2.5e+09.
        const int digits = static_cast<int>(std::floor(std::log10(magnitude))) -
                           static_cast<int>(std::floor(std::log10(positive(step) ? step : magnitude))) + 1 +
                           std::max(extraDecimals, 0);
        n = std::snprintf(buf, size, "%.*g", std::clamp(digits, 1, 17), value);
    } else {
        // The comparison also catches negative zero, which would otherwise print with a minus
        // sign.
        n = std::snprintf(buf, size, "%.*f", decimals, value == 0.0 ? 0.0 : value);
    }
    // snprintf returns the length it wanted, which can exceed the buffer, or a negative number on
    // failure.
    return std::clamp(n, 0, static_cast<int>(size) - 1);
}

}  // namespace gui::plot
