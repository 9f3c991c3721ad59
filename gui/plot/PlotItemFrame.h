#pragma once

// What an item of the current plot draws with this frame; for the layer's own files.
#include <cmath>

#include "gui/plot/PlotState.h"

namespace gui::plot::detail {

struct ItemFrame {
    PlotState* plot = nullptr;
    AxisState* x = nullptr;
    AxisState* y = nullptr;
    ImDrawList* dl = nullptr;
    ImU32 line = 0;
    ImU32 fill = 0;
    float weight = 1.0f;
    Marker marker = Marker_Circle;
    float markerSize = 4.0f;
    ImU32 markerFill = 0;
    ImU32 markerOutline = 0;
    float markerWeight = 1.0f;

    bool fitting() const { return x->fitting || y->fitting; }
    // A point of the item counts for the fits when both coordinates are finite.
    void fit(double px, double py) {
        if (!std::isfinite(px) || !std::isfinite(py)) return;
        if (x->fitting) x->extend(px);
        if (y->fitting) y->extend(py);
    }
};

ImGuiID labelItemId(const PlotState& plot, const char* label);
ImGuiID keyItemId(const PlotState& plot, unsigned int key);
bool knownItemHidden(const PlotState& plot, ImGuiID id, bool* known);

// Takes the next-item settings, registers the item (colour, legend entry) and fills `frame`; false
// when the item is hidden, so nothing is drawn or fitted.
bool beginItem(const char* label, ItemFrame& frame);

}  // namespace gui::plot::detail
