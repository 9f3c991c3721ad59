#pragma once

// The stages of one plot's frame, in the order beginPlot ... endPlot runs them.
#include "gui/plot/PlotState.h"

namespace gui::plot::detail {

// The plot area and the axes' rectangles inside the frame, from the limits before input.
void layoutPlot(PlotState& plot);
// A pointer target of the plot, added and run as a button. Its id is hashed, not made by the
// window's id functions, which are what keeps an active id alive in Dear ImGui 1.86: so it is kept
// alive here while held, or a press held longer than a frame would end on its own.
bool pointerTarget(const ImRect& rect, ImGuiID id, bool* hovered, bool* held, ImGuiButtonFlags flags = 0);
// Pan, zoom, box, double-click fit and the axis menus' openings.
void handlePlotInput(PlotState& plot);
void updateTransforms(PlotState& plot);
void computeTicks(PlotState& plot);
// Background, grid, ticks, labels and title, before the items.
void drawAxes(PlotState& plot);
// Over the items, inside the plot area: legend, annotations, box, pointer coordinates.
void drawPlotOverlays(PlotState& plot);
// Outside the plot area's clipping: border and axis menus.
void drawPlotFrameEnd(PlotState& plot);
// The frame's fits, for the next frame.
void applyFits(PlotState& plot);

}  // namespace gui::plot::detail
