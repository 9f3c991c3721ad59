/*
 * Adds a draggable vertical line and text annotations to the plot between beginPlot and endPlot.
 * Both calls end the plot's setup first, then use its area and axis transforms to turn plot values
 * into pixels. The drag line takes its input and draws at once, while an annotation is only queued
 * in the plot's state for the overlay stage.
 */
#include <algorithm>
#include <cmath>

#include "gui/plot/PlotDraw.h"
#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotStages.h"
#include "gui/plot/PlotState.h"

namespace gui::plot {

using namespace detail;

namespace {

// Pixels either side of a drag line that still grab it.
constexpr float kGrabMargin = 4.0f;
// Beyond the plot, a drag line's pixel is kept within float's exact range.
constexpr double kFar = 1e5;

}  // namespace

bool dragLineX(int id, double* x, const ImVec4& color, float thickness, bool* held) {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    const AxisState& axis = plot.axes[Axis_X];
    const ImRect& area = plot.area;
    // Seeding with the plot's id lets two plots use the same line id without sharing a pointer
    // target.
    const ImGuiID gid = ImHashData(&id, sizeof id, ImHashStr("#dragx", 0, plot.id));
    // A null or non-finite value puts the line at the axis minimum; a null x is never written to,
    // so such a line cannot be moved.
    const double value = x && std::isfinite(*x) ? *x : axis.min;
    float px = static_cast<float>(std::clamp(axis.transform.toPixels(value), area.Min.x - kFar, area.Max.x + kFar));
    const float grab = std::max(thickness * 0.5f, 1.0f) + kGrabMargin;
    const ImRect zone(px - grab, area.Min.y, px + grab, area.Max.y);

    bool hovered = false, holding = false;
    pointerTarget(zone, gid, &hovered, &holding, ImGuiButtonFlags_PressedOnClick);
    if (hovered || holding) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // Applies to the last item, so it has to follow pointerTarget; it keeps the wheel from
        // scrolling the window under the line.
        ImGui::SetItemUsingMouseWheel();
    }
    bool moved = false;
    const ImGuiIO& io = ImGui::GetIO();
    // Without the movement test, a press slightly beside the line would already make it jump to
    // the pointer.
    if (holding && x && io.MouseDelta.x != 0.0f) {
        // Clamping the pointer keeps the value inside the visible limits. With 0 to 10 across
        // pixels 100 to 600, pixel 350 gives 5 and pixel 700 gives 10.
        const double next = axis.transform.toPlot(std::clamp(io.MousePos.x, area.Min.x, area.Max.x));
        if (std::isfinite(next) && next != *x) {
            *x = next;
            moved = true;
            // Recomputed so that the line is drawn at its new place in this same frame.
            px = static_cast<float>(axis.transform.toPixels(next));
        }
    }
    if (held) *held = holding;
    const float weight = (hovered || holding) ? thickness + 1.0f : thickness;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(px, area.Min.y), ImVec2(px, area.Max.y), ImGui::GetColorU32(color),
                                        weight);
    return moved;
}

void annotation(double x, double y, const ImVec4& color, ImVec2 offset, bool clamp, const char* text) {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    AnnotationEntry a;
    // The anchor is fixed in pixels now; the clamp keeps a far-off point within a range that float
    // holds well.
    a.anchor = ImVec2(static_cast<float>(std::clamp(plot.axes[Axis_X].transform.toPixels(x), -kFar, kFar)),
                      static_cast<float>(std::clamp(plot.axes[Axis_Y].transform.toPixels(y), -kFar, kFar)));
    a.offset = offset;
    a.background = ImGui::GetColorU32(color);
    a.foreground = contrastingText(color);
    a.clamp = clamp;
    // Stored as offsets into the shared buffer, which stay valid when later annotations make it
    // grow and move.
    a.text = appendText(plot.annotationText, text ? text : "");
    plot.annotations.push_back(a);
}

}  // namespace gui::plot
