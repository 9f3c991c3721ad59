#pragma once

#include <imgui.h>

// A colour bar of the current colormap beside a plot: its scale from `min` (bottom) to `max` (top).
namespace gui::plot {

enum ColormapScaleFlags_ : int {
    ColormapScaleFlags_None = 0,
    ColormapScaleFlags_NoLabel = 1 << 0,  // no label beside the bar
};
using ColormapScaleFlags = int;

// Draws at the cursor as one item of `size` (the rules of plotFrameSize, Plot.h; a width of 0 or less
// fits the bar and its labels). `label` is shown up to a "##"; `format` is a printf format from the
// code for one double, the tick labels.
void colormapScale(const char* label, double min, double max, ImVec2 size = ImVec2(0, 0), const char* format = "%g",
                   ColormapScaleFlags flags = ColormapScaleFlags_None, int colormap = -1);

}  // namespace gui::plot
