#pragma once

#include <imgui.h>

#include <string>
#include <vector>

// The plotting layer's state: the style colours every plot is drawn with and the colormaps.
// One context at a time, created after Dear ImGui's and destroyed before it; interface thread only.
namespace gui::plot {

enum PlotCol {
    PlotCol_FrameBg,  // around the plot area
    PlotCol_PlotBg,   // the plot area
    PlotCol_PlotBorder,
    PlotCol_LegendBg,
    PlotCol_LegendBorder,
    PlotCol_LegendText,
    PlotCol_TitleText,
    PlotCol_InlayText,  // annotations inside the plot area
    PlotCol_AxisText,
    PlotCol_AxisGrid,
    PlotCol_AxisTick,
    PlotCol_AxisBg,
    PlotCol_AxisBgHovered,
    PlotCol_AxisBgActive,
    PlotCol_Selection,  // box selection
    PlotCol_Crosshairs,
    PlotCol_COUNT
};

struct PlotStyle {
    ImVec4 colors[PlotCol_COUNT];
    int colormap = 0;  // index into the context's colormaps
};

struct Colormap {
    std::string name;
    std::vector<ImVec4> colors;
    bool qualitative = true;  // distinct colours for series rather than a continuous scale
};

struct Context {
    PlotStyle style;
    std::vector<Colormap> colormaps;
};

// Creates a context and makes it current (its colours derived from Dear ImGui's current style).
Context* createContext();
// Destroys `ctx` (the current one when null); the current context becomes none if it was that.
void destroyContext(Context* ctx = nullptr);
Context* currentContext();
void setCurrentContext(Context* ctx);

// The current context's style; there must be a current context.
PlotStyle& style();

// Sets every style colour from Dear ImGui's current style colours.
void deriveColorsFromImGui(PlotStyle& style);

}  // namespace gui::plot
