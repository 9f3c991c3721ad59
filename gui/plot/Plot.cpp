/*
 * Carries one plot through a frame, from beginPlot through setup, queries and items to endPlot.
 * beginPlot looks up the state kept under the plot's id, resets what belongs to a single frame and
 * makes it current. Setup calls then only record wishes in that state. The first query, or endPlot
 * at the latest, runs finishSetup, which turns them into ranges, layout, transforms, ticks and
 * drawn axes and leaves a clip rectangle pushed. endPlot pops that rectangle, applies the fits and
 * clears the current plot, so a true from beginPlot needs exactly one endPlot.
 */
#include "gui/plot/Plot.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gui/plot/PlotStages.h"
#include "gui/plot/PlotState.h"
#include "gui/plot/PlotStyle.h"

namespace gui::plot {

namespace detail {

Plots& plots() { return *currentContext()->plots; }

PlotState& currentPlot() {
    IM_ASSERT(plots().current && "no current plot: call this between beginPlot and endPlot");
    return *plots().current;
}

// Returns offsets rather than pointers, because the buffer may move as later texts are appended.
// Adding "cde" to a buffer holding "ab" gives the span 2 to 5. Null text gives an empty span, and
// a null end means up to the terminator.
TextSpan appendText(std::string& buffer, const char* text, const char* end) {
    TextSpan span;
    span.begin = static_cast<int>(buffer.size());
    if (text) buffer.append(text, end ? end : text + std::strlen(text));
    span.end = static_cast<int>(buffer.size());
    return span;
}

// Every query calls this first, so all but the first call in a frame must cost nothing. The flag
// is set before any work, so a nested call returns at once.
void finishSetup(PlotState& plot) {
    if (plot.setupDone) return;
    plot.setupDone = true;
    for (AxisState& axis : plot.axes) {
        // Cond_Once limits count only until endPlot has set shownBefore. After that the stored min
        // and max stand, with whatever pan or zoom they took on.
        if (axis.rangeGiven && (axis.rangeCond == Cond_Always || !plot.shownBefore)) {
            axis.min = axis.givenMin;
            axis.max = axis.givenMax;
        }
        axis.alwaysRange = axis.rangeGiven && axis.rangeCond == Cond_Always;
        // This only marks the axis. The frame is still drawn with the present range, and applyFits
        // runs in endPlot once the items are in.
        if ((axis.flags & AxisFlags_AutoFit) || axis.fitRequested) axis.fitting = true;
        // A new plot without limits of its own shows its data.
        if (!plot.shownBefore && !axis.rangeGiven) axis.fitting = true;
        axis.fitRequested = false;
    }
    // The order matters: input needs the area and axis rectangles from the layout, and it can move
    // the ranges. Transforms are therefore rebuilt after it, ticks take their pixels from those
    // transforms, and drawAxes draws those ticks.
    layoutPlot(plot);
    if (!(plot.flags & PlotFlags_NoInputs)) handlePlotInput(plot);
    const ImGuiIO& io = ImGui::GetIO();
    plot.hovered =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && plot.area.Contains(io.MousePos);
    updateTransforms(plot);
    computeTicks(plot);
    drawAxes(plot);
    // Stays pushed after this function returns, so items are cut at the plot area until endPlot
    // pops it.
    ImGui::PushClipRect(plot.area.Min, plot.area.Max, true);
}

}  // namespace detail

using namespace detail;

// With 400 by 300 available, asking for (-1, -50) gives 400 by 250. The size of a negative width
// is ignored. The height can come out negative here, which beginPlot turns down.
ImVec2 plotFrameSize(ImVec2 asked, ImVec2 available) {
    const float width = asked.x > 0 ? asked.x : available.x;
    float height = asked.y;
    if (asked.y == 0) {
        height = style().defaultHeight;
    } else if (asked.y < 0) {
        height = available.y + asked.y;
    }
    return ImVec2(std::floor(width), std::floor(height));
}

bool beginPlot(const char* titleId, ImVec2 size, PlotFlags flags) {
    Plots& all = plots();
    IM_ASSERT(!all.current && "beginPlot inside a plot");
    // Taken and reset before any early return, so a plot that is skipped or clipped uses up its
    // fit request instead of passing it to the next plot.
    const NextPlot next = all.nextPlot;
    all.nextPlot = NextPlot{};
    all.nextItem = NextItem{};
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;

    const ImGuiID id = window->GetID(titleId);
    const ImVec2 frameSize = plotFrameSize(size, ImGui::GetContentRegionAvail());
    const PlotStyle& st = style();
    // Written as a negated comparison so that a NaN size is refused too. The frame must exceed its
    // padding on both sides by more than a pixel.
    if (!(frameSize.x > 2 * st.plotPadding.x + 1) || !(frameSize.y > 2 * st.plotPadding.y + 1)) return false;
    const ImVec2 at = window->DC.CursorPos;
    const ImRect frame(at, ImVec2(at.x + frameSize.x, at.y + frameSize.y));
    // The cursor advances even when ItemAdd then reports the plot clipped, so whatever follows
    // keeps its place while scrolling.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id)) return false;

    PlotState& plot = all.states[id];
    plot.id = id;
    plot.flags = flags;
    plot.title.assign(titleId, ImGui::FindRenderedTextEnd(titleId));
    // A negative gutter means automatic: layoutPlot measures the tick labels.
    plot.gutter = -1.0f;
    plot.setupDone = false;
    plot.frame = frame;
    plot.hovered = false;
    plot.areaId = ImHashStr("#area", 0, id);
    // Items submitted inside the plot overwrite Dear ImGui's last item. endPlot puts this copy
    // back, so a query such as IsItemHovered after it refers to the whole plot frame.
    plot.frameItem = GImGui->LastItemData;
    plot.legend.clear();
    plot.legendText.clear();
    plot.annotations.clear();
    plot.annotationText.clear();
    // min, max and fitRequested are deliberately absent from this reset: they carry the view and a
    // pending fit over from the previous frame.
    for (int a = 0; a < Axis_COUNT; ++a) {
        AxisState& axis = plot.axes[a];
        axis.flags = AxisFlags_None;
        axis.label.clear();
        axis.rangeGiven = false;
        axis.customTicks = false;
        axis.keepDefaultTicks = false;
        axis.customValues.clear();
        axis.customLabels.clear();
        axis.customText.clear();
        axis.alwaysRange = false;
        axis.fitting = next.fit[a];
        // An inverted, infinite pair lets the first value compared replace both ends. An axis that
        // meets no data keeps fitMin above fitMax.
        axis.fitMin = std::numeric_limits<double>::infinity();
        axis.fitMax = -std::numeric_limits<double>::infinity();
        axis.userChanged = false;
        axis.hovered = false;
        axis.held = false;
    }
    window->DrawList->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(st.colors[PlotCol_FrameBg]),
                                    ImGui::GetStyle().FrameRounding);
    // Set only after the last early return, so a false result leaves no current plot behind.
    all.current = &plot;
    return true;
}

void endPlot() {
    Plots& all = plots();
    PlotState& plot = currentPlot();
    // A plot without queries or items has not finished setup yet. Without this call the pop below
    // would have no matching push.
    finishSetup(plot);
    drawPlotOverlays(plot);
    ImGui::PopClipRect();
    drawPlotFrameEnd(plot);
    applyFits(plot);
    plot.shownBefore = true;
    GImGui->LastItemData = plot.frameItem;
    all.nextItem = NextItem{};
    all.current = nullptr;
}

namespace {

// Returns null for a late call or an axis out of range, and callers then drop the setting. This
// also holds where asserts are compiled out.
AxisState* setupAxisState(Axis axis) {
    PlotState& plot = currentPlot();
    IM_ASSERT(!plot.setupDone && "setup after the first query or item");
    if (plot.setupDone || axis < 0 || axis >= Axis_COUNT) return nullptr;
    return &plot.axes[axis];
}

AxisState& queryAxis(Axis axis) {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    // Any value other than Axis_Y reads the X axis, so the index stays inside the array.
    return plot.axes[axis == Axis_Y ? Axis_Y : Axis_X];
}

}  // namespace

void setupAxis(Axis axis, const char* label, AxisFlags flags) {
    AxisState* a = setupAxisState(axis);
    if (!a) return;
    a->flags = flags;
    if (label) {
        a->label.assign(label, ImGui::FindRenderedTextEnd(label));
    } else {
        a->label.clear();
    }
}

void setupAxes(const char* xLabel, const char* yLabel, AxisFlags xFlags, AxisFlags yFlags) {
    setupAxis(Axis_X, xLabel, xFlags);
    setupAxis(Axis_Y, yLabel, yFlags);
}

void setupAxisLimits(Axis axis, double min, double max, Cond cond) {
    AxisState* a = setupAxisState(axis);
    // A refused pair such as (5, 5) changes nothing, so limits given earlier in the same frame
    // still hold.
    if (!a || !std::isfinite(min) || !std::isfinite(max) || !(min < max)) return;
    a->rangeGiven = true;
    a->rangeCond = cond;
    a->givenMin = min;
    a->givenMax = max;
}

void setupAxisTicks(Axis axis, const double* values, int count, const char* const labels[], bool keepDefault) {
    AxisState* a = setupAxisState(axis);
    if (!a) return;
    a->customTicks = true;
    a->keepDefaultTicks = keepDefault;
    a->customValues.clear();
    a->customLabels.clear();
    a->customText.clear();
    for (int i = 0; values && i < count; ++i) {
        a->customValues.push_back(values[i]);
        // A null entry is stored as empty text to keep labels and values at matching indices. With
        // no label array at all, customLabels stays empty and fillTicks writes the numbers.
        if (labels) a->customLabels.push_back(appendText(a->customText, labels[i] ? labels[i] : ""));
    }
}

void setupLeftGutter(float width) {
    PlotState& plot = currentPlot();
    IM_ASSERT(!plot.setupDone && "setup after the first query or item");
    // A negative width becomes 0, while NaN or infinity falls back to the automatic gutter.
    if (!plot.setupDone) plot.gutter = std::isfinite(width) ? std::max(width, 0.0f) : -1.0f;
}

void setupFinish() { finishSetup(currentPlot()); }

void setNextAxisToFit(Axis axis) {
    // Goes to the context, not to the current plot, so a call made inside a plot affects the one
    // begun after it.
    if (axis >= 0 && axis < Axis_COUNT) plots().nextPlot.fit[axis] = true;
}

void setNextAxesToFit() {
    setNextAxisToFit(Axis_X);
    setNextAxisToFit(Axis_Y);
}

ImVec2 plotPos() {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    return plot.area.Min;
}

ImVec2 plotSize() {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    return plot.area.GetSize();
}

PlotLimits plotLimits() {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    return PlotLimits{{plot.axes[Axis_X].min, plot.axes[Axis_X].max}, {plot.axes[Axis_Y].min, plot.axes[Axis_Y].max}};
}

bool isPlotHovered() {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    return plot.hovered;
}

bool isAxisHovered(Axis axis) { return queryAxis(axis).hovered; }

bool axisChangedByUser(Axis axis) { return queryAxis(axis).userChanged; }

PlotPoint plotMousePos() { return pixelsToPlot(ImGui::GetIO().MousePos); }

ImVec2 plotToPixels(double x, double y) {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    return ImVec2(static_cast<float>(plot.axes[Axis_X].transform.toPixels(x)),
                  static_cast<float>(plot.axes[Axis_Y].transform.toPixels(y)));
}

ImVec2 plotToPixels(PlotPoint p) { return plotToPixels(p.x, p.y); }

PlotPoint pixelsToPlot(ImVec2 pixel) {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    return PlotPoint{plot.axes[Axis_X].transform.toPlot(pixel.x), plot.axes[Axis_Y].transform.toPlot(pixel.y)};
}

ImDrawList* plotDrawList() {
    finishSetup(currentPlot());
    return ImGui::GetWindowDrawList();
}

// Adds a second rectangle on top of the one from finishSetup. Each push needs its own
// popPlotClipRect, or endPlot pops the wrong one.
void pushPlotClipRect() {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    ImGui::PushClipRect(plot.area.Min, plot.area.Max, true);
}

void popPlotClipRect() { ImGui::PopClipRect(); }

}  // namespace gui::plot
