/*
 * Turns the mouse into changes of a plot's axis ranges: drags pan, the wheel zooms about the
 * pointer, a right-drag box zooms to its extent and a double click starts a fit. Pan, zoom and box
 * all end in userRange, which keeps locked ends and sets userChanged; applyFits then leaves that
 * axis alone. handlePlotInput has to run before the items, so that they see the fitting flags and
 * extend the fit bounds, and applyFits after them.
 */
#include <algorithm>
#include <cmath>

#include "gui/plot/PlotStages.h"
#include "gui/plot/PlotStyle.h"

namespace gui::plot::detail {

namespace {

constexpr double kZoomPerNotch = 0.8;  // range factor of one wheel notch forwards
constexpr float kBoxMinimum = 4.0f;    // pixels a box must span on an axis to zoom it

// The width must also exceed a 1e-12 part of the larger end, or too few distinct doubles are left
// between the ends: around 1e6 a range has to be wider than 1e-6.
bool validRange(double lo, double hi) {
    return std::isfinite(lo) && std::isfinite(hi) && hi > lo &&
           (hi - lo) > 1e-12 * std::max(std::fabs(lo), std::fabs(hi));
}

// Hashed from plot.id rather than the window's ID stack, so opening the popup and drawing it in
// another function reach the same id.
ImGuiID menuId(const PlotState& plot, int axis) { return ImHashStr(axis == Axis_X ? "#xmenu" : "#ymenu", 0, plot.id); }
ImGuiID axisId(const PlotState& plot, int axis) { return ImHashStr(axis == Axis_X ? "#xaxis" : "#yaxis", 0, plot.id); }

// The user's change of an axis; the locked ends stay.
void userRange(AxisState& axis, double lo, double hi) {
    if (axis.lockedMin()) lo = axis.min;
    if (axis.lockedMax()) hi = axis.max;
    // A refused or unchanged range leaves userChanged alone, so it does not hold back a fit.
    if (!validRange(lo, hi) || (lo == axis.min && hi == axis.max)) return;
    axis.min = lo;
    axis.max = hi;
    axis.userChanged = true;
}

void pan(AxisState& axis, float deltaPixels) {
    // One locked end stops the pan altogether, since moving only the free end would change the
    // width. At 50 pixels per unit, a drag of 10 pixels moves 0 to 4 to -0.2 to 3.8, so the
    // content follows the pointer.
    if (deltaPixels == 0.0f || axis.lockedMin() || axis.lockedMax()) return;
    const double d = -deltaPixels / axis.transform.scale;
    userRange(axis, axis.min + d, axis.max + d);
}

void zoom(AxisState& axis, float pointer, float wheel) {
    // The value m under the pointer stays in place while its distances to both ends scale by s.
    // One notch forwards at 2.5 in 0 to 10 gives 0.5 to 8.5.
    const double s = std::pow(kZoomPerNotch, static_cast<double>(wheel));
    const double m = axis.transform.toPlot(pointer);
    userRange(axis, m - (m - axis.min) * s, m + (axis.max - m) * s);
}

void applyBox(PlotState& plot, ImVec2 a, ImVec2 b) {
    b = ImClamp(b, plot.area.Min, plot.area.Max);
    AxisState& x = plot.axes[Axis_X];
    AxisState& y = plot.axes[Axis_Y];
    if (std::fabs(b.x - a.x) >= kBoxMinimum)
        userRange(x, x.transform.toPlot(std::min(a.x, b.x)), x.transform.toPlot(std::max(a.x, b.x)));
    // Pixel y grows downwards, so the larger pixel y gives the lower end of the range.
    if (std::fabs(b.y - a.y) >= kBoxMinimum)
        userRange(y, y.transform.toPlot(std::max(a.y, b.y)), y.transform.toPlot(std::min(a.y, b.y)));
}

}  // namespace

bool pointerTarget(const ImRect& rect, ImGuiID id, bool* hovered, bool* held, ImGuiButtonFlags flags) {
    ImGui::ItemAdd(rect, id);
    const bool pressed = ImGui::ButtonBehavior(rect, id, hovered, held, flags);
    if (*held) ImGui::KeepAliveID(id);
    return pressed;
}

void handlePlotInput(PlotState& plot) {
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    const ImVec2 mouse = io.MousePos;
    const ImGuiButtonFlags buttons =
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_PressedOnClick;

    // Items drawn later (drag lines, legend entries) are submitted over the area and win its pointer.
    bool areaHovered = false, areaHeld = false;
    const bool pressed =
        pointerTarget(plot.area, plot.areaId, &areaHovered, &areaHeld, buttons | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    if (areaHovered || areaHeld) ImGui::SetItemUsingMouseWheel();
    const int areaButton = areaHeld ? g.ActiveIdMouseButton : -1;
    // Tested on the window and the rectangle rather than areaHovered, so the wheel still zooms
    // over a legend entry or while another item is held.
    const bool pointerInArea =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && plot.area.Contains(mouse);

    int axisButton[Axis_COUNT] = {-1, -1};
    for (int a = 0; a < Axis_COUNT; ++a) {
        AxisState& axis = plot.axes[a];
        pointerTarget(axis.rect, axisId(plot, a), &axis.hovered, &axis.held, buttons);
        if (axis.hovered || axis.held) ImGui::SetItemUsingMouseWheel();
        if (axis.held) axisButton[a] = g.ActiveIdMouseButton;
    }
    AxisState& x = plot.axes[Axis_X];
    AxisState& y = plot.axes[Axis_Y];

    if (areaButton == ImGuiMouseButton_Left) {
        pan(x, io.MouseDelta.x);
        pan(y, io.MouseDelta.y);
    }
    if (axisButton[Axis_X] == ImGuiMouseButton_Left) pan(x, io.MouseDelta.x);
    if (axisButton[Axis_Y] == ImGuiMouseButton_Left) pan(y, io.MouseDelta.y);

    if (io.MouseWheel != 0.0f) {
        if (pointerInArea) {
            zoom(x, mouse.x, io.MouseWheel);
            zoom(y, mouse.y, io.MouseWheel);
        } else if (x.hovered) {
            zoom(x, mouse.x, io.MouseWheel);
        } else if (y.hovered) {
            zoom(y, mouse.y, io.MouseWheel);
        }
    }

    if (pressed && areaButton == ImGuiMouseButton_Right && !(plot.flags & PlotFlags_NoBoxSelect)) {
        plot.boxSelecting = true;
        plot.boxStart = mouse;
    }
    if (plot.boxSelecting && areaButton != ImGuiMouseButton_Right) {
        plot.boxSelecting = false;
        // If the area lost the press while the button is still down, the box is dropped without a
        // zoom.
        if (!io.MouseDown[ImGuiMouseButton_Right]) applyBox(plot, plot.boxStart, mouse);
    }

    if (io.MouseDoubleClicked[ImGuiMouseButton_Left]) {
        if (areaHovered) {
            x.fitting = true;
            y.fitting = true;
        }
        if (x.hovered) x.fitting = true;
        if (y.hovered) y.fitting = true;
    }

    // A right click pressed and released on an axis opens its menu.
    if (!(plot.flags & PlotFlags_NoMenus) && io.MouseReleased[ImGuiMouseButton_Right] &&
        io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] < io.MouseDragThreshold * io.MouseDragThreshold) {
        // ActiveIdPreviousFrame tells where the press began, as the release has already cleared
        // the active id.
        for (int a = 0; a < Axis_COUNT; ++a)
            if (plot.axes[a].hovered && g.ActiveIdPreviousFrame == axisId(plot, a)) ImGui::OpenPopupEx(menuId(plot, a));
    }
}

void drawPlotFrameEnd(PlotState& plot) {
    ImGui::GetWindowDrawList()->AddRect(plot.area.Min, plot.area.Max,
                                        ImGui::GetColorU32(style().colors[PlotCol_PlotBorder]));
    for (int a = 0; a < Axis_COUNT; ++a) {
        if (!ImGui::BeginPopupEx(menuId(plot, a), ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                      ImGuiWindowFlags_NoSavedSettings))
            continue;
        // Untranslated: the tooltips of the panels name the entry as it is.
        if (ImGui::MenuItem("Box Fit")) plot.axes[a].fitRequested = true;
        ImGui::EndPopup();
    }
}

void applyFits(PlotState& plot) {
    for (AxisState& axis : plot.axes) {
        if (!axis.fitting || axis.userChanged || axis.alwaysRange || !(axis.fitMin <= axis.fitMax)) continue;
        double lo = axis.fitMin, hi = axis.fitMax;
        // A single value has no width, so it gets half a unit on each side: 3 becomes 2.5 to 3.5.
        if (hi == lo) {
            double half = 0.5;
            if (lo - half == lo) half = std::fabs(lo) * 1e-6;
            lo -= half;
            hi += half;
        }
        if (axis.flags & AxisFlags_LockMin) lo = axis.min;
        if (axis.flags & AxisFlags_LockMax) hi = axis.max;
        // A locked end can lie beyond the data, such as a minimum locked at 10 with data up to 4;
        // the axis then keeps its range.
        if (validRange(lo, hi)) {
            axis.min = lo;
            axis.max = hi;
        }
    }
}

}  // namespace gui::plot::detail
