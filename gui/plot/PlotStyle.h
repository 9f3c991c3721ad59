#pragma once

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

// The plotting layer's state: the style every plot is drawn with, the colormaps and the state of each
// plot. One context at a time, created after Dear ImGui's and destroyed before it; interface thread only.
namespace gui::plot {

namespace detail {
struct Plots;
}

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
    int colormap = 0;                       // index into the context's colormaps
    float lineWeight = 1.0f;                // of items without a weight of their own
    float markerSize = 4.0f;                // radius in pixels
    float fillAlpha = 1.0f;                 // of shaded areas and bars
    ImVec2 plotPadding = ImVec2(10, 10);    // between the frame and what it holds
    ImVec2 labelPadding = ImVec2(5, 2);     // between tick labels, axis labels and the plot
    ImVec2 legendPadding = ImVec2(10, 10);  // between the legend and the plot's corner
    ImVec2 legendInnerPadding = ImVec2(5, 5);
    float legendSpacing = 2.0f;  // between legend entries
    ImVec2 mousePosPadding = ImVec2(10, 10);
    float majorTickLength = 8.0f;
    float defaultHeight = 300.0f;  // of a plot asked for height 0
};

struct Colormap {
    std::string name;
    std::vector<ImVec4> colors;
    bool qualitative = true;  // distinct colours for series rather than a continuous scale
};

struct Context {
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    PlotStyle style;
    std::vector<Colormap> colormaps;
    std::vector<int> colormapStack;  // pushed colormaps, innermost last
    std::unique_ptr<detail::Plots> plots;
};

// Creates a context with the built-in colormaps and makes it current (its colours derived from Dear
// ImGui's current style).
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
