#pragma once

#include <cstddef>
#include <vector>

// Tick positions and labels of an axis: steps of 1, 2 or 5 times a power of ten.
namespace gui::plot {

// The smallest 1-2-5 step whose ticks lie at least `minSpacingPx` apart when `range` plot units span
// `pixels` pixels; 0 when range, pixels or spacing is not positive and finite.
double tickStep(double range, double pixels, double minSpacingPx);

// The 1-2-5 step after `step` (1 → 2 → 5 → 10).
double nextTickStep(double step);

// The multiples of `step` within [min, max] (ends included up to a rounding error), at most
// `maxCount` of them; a value within a millionth of a step of 0 is exactly 0.
void tickValues(double min, double max, double step, std::vector<double>& out, size_t maxCount = 1000);

// Decimals that keep ticks `step` apart distinguishable (0 for whole steps).
int tickDecimals(double step);

// Writes the label of `value` on an axis with ticks `step` apart, with `extraDecimals` more than the
// ticks need; returns the length written (as snprintf, at most size - 1).
int formatTick(char* buf, size_t size, double value, double step, int extraDecimals = 0);

}  // namespace gui::plot
