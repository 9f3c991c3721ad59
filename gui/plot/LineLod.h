#pragma once

#include <imgui.h>

#include <vector>

#include "gui/plot/PlotTransform.h"

// Level of detail of a line: the points that draw it at the plot's resolution.
namespace gui::plot {

// A point with NaN coordinates in a line's pixel points ends one stretch and starts the next.
inline bool isLineBreak(const ImVec2& p) { return p.x != p.x; }

// Pixel points of the line through (xs[i], ys[i]), `stride` bytes apart, over the plot columns
// [left, right]:
// - a point whose x or y is not finite breaks the line (a gap, never bridged);
// - points left or right of the plot are dropped, except where the line crosses into the plot;
// - of consecutive points in one pixel column only the column's minimum and maximum are kept, in
//   their order, so a spike of one sample survives and the line costs O(right - left) points;
// - points far outside the plot are clipped along their segments, so no pixel leaves float range.
// `out` is replaced.
void linePixels(const double* xs, const double* ys, int count, int stride, const AxisTransform& x,
                const AxisTransform& y, float left, float right, std::vector<ImVec2>& out);

}  // namespace gui::plot
