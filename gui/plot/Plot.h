#pragma once

#include <imgui.h>

// Plots on Dear ImGui. A plot is begun, set up (axes, limits, ticks), filled with items (PlotItems.h)
// and ended, all in one frame, with a current plot context (PlotStyle.h):
//
//     if (plot::beginPlot("Title##id", ImVec2(-1, 0))) {
//         plot::setupAxisLimits(plot::Axis_X, 0, 10, plot::Cond_Always);
//         plot::plotLine("trace", xs, ys, n);
//         plot::endPlot();
//     }
//
// Setup ends at the first query or item, after the frame's mouse input is applied, so plotLimits()
// already holds the user's pan and zoom of this frame. Each plot keeps its axes, items and legend
// state between frames under its Dear ImGui id. Fits (AutoFit, setNextAxisToFit, double-click, the
// axis menu) gather the extents of the frame's items and take effect from the next frame on.
//
// Mouse: the left button drags to pan, the wheel zooms around the pointer, a double-click fits;
// over an axis these act on that axis alone. The right button drags a box to zoom into; a right
// click on an axis opens its menu ("Box Fit" fits it once).
namespace gui::plot {

enum PlotFlags_ : int {
    PlotFlags_None = 0,
    PlotFlags_NoTitle = 1 << 0,
    PlotFlags_NoLegend = 1 << 1,
    PlotFlags_NoMouseText = 1 << 2,  // no pointer coordinates in the corner
    PlotFlags_NoInputs = 1 << 3,     // no pan, zoom, fit, menu, box or legend click
    PlotFlags_NoMenus = 1 << 4,
    PlotFlags_NoBoxSelect = 1 << 5,
};
using PlotFlags = int;

enum Axis : int { Axis_X = 0, Axis_Y = 1, Axis_COUNT = 2 };

enum AxisFlags_ : int {
    AxisFlags_None = 0,
    AxisFlags_NoLabel = 1 << 0,
    AxisFlags_NoGridLines = 1 << 1,
    AxisFlags_NoTickMarks = 1 << 2,
    AxisFlags_NoHighlight = 1 << 3,  // no highlight of the axis under the pointer
    AxisFlags_LockMin = 1 << 4,      // the user cannot move the minimum
    AxisFlags_LockMax = 1 << 5,
    AxisFlags_Lock = AxisFlags_LockMin | AxisFlags_LockMax,
    AxisFlags_AutoFit = 1 << 6,  // fitted to the data every frame; the user cannot pan or zoom it
};
using AxisFlags = int;

enum Cond : int {
    Cond_Once = 0,  // only on the plot's first frame
    Cond_Always,    // every frame; the user cannot pan or zoom the axis meanwhile
};

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PlotRange {
    double min = 0.0;
    double max = 1.0;
    double size() const { return max - min; }
    bool contains(double v) const { return v >= min && v <= max; }
};

struct PlotLimits {
    PlotRange x, y;
};

// The frame size of a plot asked for `asked` with `available` room: a width of 0 or less is the
// available width; a height of 0 is the style's default height and a negative one the available
// height less its magnitude.
ImVec2 plotFrameSize(ImVec2 asked, ImVec2 available);

// Begins a plot at the cursor. As in Dear ImGui, `titleId` is shown up to a "##" and the whole text is
// its identity, or only what follows a "###": "Title###id" keeps its state when the title changes.
// False when there is no room or the plot is clipped away; endPlot only follows a true.
bool beginPlot(const char* titleId, ImVec2 size = ImVec2(-1, 0), PlotFlags flags = PlotFlags_None);
void endPlot();

// Setup, between beginPlot and the first query or item.
void setupAxis(Axis axis, const char* label = nullptr, AxisFlags flags = AxisFlags_None);
void setupAxes(const char* xLabel, const char* yLabel, AxisFlags xFlags = AxisFlags_None,
               AxisFlags yFlags = AxisFlags_None);
// Ignored unless min < max, both finite.
void setupAxisLimits(Axis axis, double min, double max, Cond cond = Cond_Once);
// Ticks at `values` with `labels` (shown verbatim; null: the values as numbers) instead of the
// automatic ones, or beside them with `keepDefault`.
void setupAxisTicks(Axis axis, const double* values, int count, const char* const labels[] = nullptr,
                    bool keepDefault = false);
// The Y axis takes exactly `width` pixels left of the plot area (its labels are clipped to it), so
// plots of one width stacked with one gutter share their X pixels.
void setupLeftGutter(float width);
// Ends setup now (queries and items do it by themselves).
void setupFinish();

// The gutter an automatic Y axis without a label takes for limits [min, max] over `height` pixels
// of plot area: room for its tick labels, for a fixed gutter shared with other plots.
float autoYGutter(double min, double max, float height);

// Before beginPlot: fit the axis (or both) to the next plot's data once, unless the user pans or
// zooms that axis in the same frame.
void setNextAxisToFit(Axis axis);
void setNextAxesToFit();

// Queries of the current plot; each ends setup.
ImVec2 plotPos();   // top-left of the plot area
ImVec2 plotSize();  // of the plot area
PlotLimits plotLimits();
bool isPlotHovered();               // the pointer is over the plot area of this window
bool isAxisHovered(Axis axis);      // over the axis's labels
bool axisChangedByUser(Axis axis);  // the user panned, zoomed or boxed this axis this frame
PlotPoint plotMousePos();
ImVec2 plotToPixels(double x, double y);
ImVec2 plotToPixels(PlotPoint p);
PlotPoint pixelsToPlot(ImVec2 pixel);
// The draw list items go into; pushPlotClipRect confines drawing to the plot area.
ImDrawList* plotDrawList();
void pushPlotClipRect();
void popPlotClipRect();

}  // namespace gui::plot
