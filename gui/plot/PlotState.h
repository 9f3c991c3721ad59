#pragma once

// What the plotting layer keeps per plot and per frame; for the layer's own files (and its tests).
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotTransform.h"

namespace gui::plot::detail {

// A piece of a per-frame text buffer.
struct TextSpan {
    int begin = 0;
    int end = 0;
};

struct Tick {
    double value = 0.0;
    float pixel = 0.0f;
    TextSpan text;
};

struct AxisState {
    // Kept between frames.
    double min = 0.0;
    double max = 1.0;
    bool fitRequested = false;  // by the axis menu, for the next frame

    // Setup of this frame.
    AxisFlags flags = AxisFlags_None;
    std::string label;
    bool rangeGiven = false;
    Cond rangeCond = Cond_Once;
    double givenMin = 0.0, givenMax = 1.0;
    bool customTicks = false;
    bool keepDefaultTicks = false;
    std::vector<double> customValues;
    std::vector<TextSpan> customLabels;  // into customText; empty when the values are labels
    std::string customText;

    // This frame.
    bool alwaysRange = false;  // limits imposed every frame
    bool fitting = false;
    double fitMin = 0.0, fitMax = 0.0;  // extents gathered for the fit (fitMin > fitMax: none yet)
    bool userChanged = false;
    bool hovered = false;
    bool held = false;
    ImRect rect;  // the axis's labels
    AxisTransform transform;
    double tickStep = 0.0;
    std::vector<Tick> ticks;
    std::string tickText;

    bool contains(double v) const { return v >= min && v <= max; }
    bool lockedMin() const { return (flags & (AxisFlags_LockMin | AxisFlags_AutoFit)) || alwaysRange; }
    bool lockedMax() const { return (flags & (AxisFlags_LockMax | AxisFlags_AutoFit)) || alwaysRange; }
    void extend(double v) {
        if (v < fitMin) fitMin = v;
        if (v > fitMax) fitMax = v;
    }
};

struct ItemState {
    int colorIndex = 0;
    bool hidden = false;
};

struct LegendEntry {
    ImGuiID id = 0;
    TextSpan text;
    ImU32 color = 0;
    ImRect rect;  // on screen, once the legend is drawn
};

struct AnnotationEntry {
    ImVec2 anchor;
    ImVec2 offset;
    ImU32 background = 0;
    ImU32 foreground = 0;
    bool clamp = false;
    TextSpan text;
};

struct PlotState {
    ImGuiID id = 0;
    bool shownBefore = false;
    AxisState axes[Axis_COUNT];
    std::unordered_map<ImGuiID, ItemState> items;
    int nextColor = 0;
    bool boxSelecting = false;
    ImVec2 boxStart;

    // This frame.
    PlotFlags flags = PlotFlags_None;
    std::string title;
    float gutter = -1.0f;  // fixed Y axis width, or -1
    bool setupDone = false;
    ImRect frame;
    ImRect area;  // the plot area
    bool hovered = false;
    ImGuiID areaId = 0;
    ImGuiLastItemData frameItem;
    std::vector<LegendEntry> legend;
    std::string legendText;
    std::vector<AnnotationEntry> annotations;
    std::string annotationText;
};

struct NextPlot {
    bool fit[Axis_COUNT] = {false, false};
};

struct NextItem {
    bool hasKey = false;
    unsigned int key = 0;
    bool hasHidden = false;
    bool hidden = false;
    Cond hiddenCond = Cond_Once;
    ImVec4 lineColor = kAutoColor;
    float lineWeight = -1.0f;
    ImVec4 fillColor = kAutoColor;
    float fillAlpha = -1.0f;
    Marker marker = Marker_None;
    float markerSize = -1.0f;
    ImVec4 markerFill = kAutoColor;
    float markerWeight = -1.0f;
    ImVec4 markerOutline = kAutoColor;
};

struct Plots {
    std::unordered_map<ImGuiID, PlotState> states;
    PlotState* current = nullptr;
    NextPlot nextPlot;
    NextItem nextItem;
    // Scratch, reused frame after frame.
    std::vector<ImVec2> linePoints;
    std::vector<double> tickValues;
};

Plots& plots();
// The plot between beginPlot and endPlot; there must be one.
PlotState& currentPlot();
// Ends the setup of `plot` unless it has ended.
void finishSetup(PlotState& plot);
// Appends `text` (up to `end`, or its terminator) to `buffer`.
TextSpan appendText(std::string& buffer, const char* text, const char* end = nullptr);
inline const char* spanBegin(const std::string& buffer, TextSpan s) { return buffer.data() + s.begin; }
inline const char* spanEnd(const std::string& buffer, TextSpan s) { return buffer.data() + s.end; }

}  // namespace gui::plot::detail
