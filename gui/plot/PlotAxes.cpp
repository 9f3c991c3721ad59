/*
 * Places the plot area inside its frame, turns axis ranges into labelled ticks and pixel
 * transforms, and draws everything around and beneath the items. The stages build on each other:
 * the layout gives the area, the transforms map ranges onto it, computeTicks places ticks with
 * those transforms, and drawAxes reads the result. Tick filling is shared by the layout, the final
 * ticks and the gutter estimate, so all of them measure the same labels. It works in a scratch
 * vector of the current plot context, which must exist.
 */
#include <algorithm>
#include <cmath>

#include "gui/plot/PlotDraw.h"
#include "gui/plot/PlotStages.h"
#include "gui/plot/PlotStyle.h"
#include "gui/plot/PlotTicks.h"

namespace gui::plot::detail {

namespace {

// Used by both layoutPlot and drawAxes, so room is set aside exactly when the label is drawn.
// titleShown does the same for the title.
bool labelShown(const AxisState& axis) { return !axis.label.empty() && !(axis.flags & AxisFlags_NoLabel); }

bool titleShown(const PlotState& plot) { return !(plot.flags & PlotFlags_NoTitle) && !plot.title.empty(); }

ImU32 color(PlotCol c) { return ImGui::GetColorU32(style().colors[c]); }

ImVec4 asVec4(const ImRect& r) { return ImVec4(r.Min.x, r.Min.y, r.Max.x, r.Max.y); }

// The text is copied into the axis's own buffer because callers pass a stack buffer that the next
// label overwrites. The pixel is left for computeTicks to fill in.
void addTick(AxisState& axis, double value, const char* text, const char* end) {
    Tick t;
    t.value = value;
    t.text = appendText(axis.tickText, text, end);
    axis.ticks.push_back(t);
}

// Ticks of `axis` over `pixels`: automatic ones 1-2-5 apart (on X as far apart as their labels
// need) and the caller's.
void fillTicks(AxisState& axis, double pixels, bool vertical) {
    // Ticks hold offsets into tickText, so both are cleared together. This runs twice a frame for
    // a Y axis with an automatic gutter.
    axis.ticks.clear();
    axis.tickText.clear();
    const double range = axis.max - axis.min;
    const float line = ImGui::GetTextLineHeight();
    // The last argument is the spacing asked for in pixels: with a 13 pixel line, 28.6 between Y
    // ticks and 39 between X ticks.
    double step = tickStep(range, pixels, vertical ? 2.2 * line : 3.0 * line);
    std::vector<double>& values = plots().tickValues;
    char buf[64];
    if (!vertical && step > 0.0) {
        // X labels sit side by side, so their width decides the step, and a new step can change
        // the text, hence the fresh measuring each time. The loop is bounded: after eight misses
        // the step last reached is used unmeasured.
        for (int tries = 0; tries < 8; ++tries) {
            tickValues(axis.min, axis.max, step, values);
            float widest = 0.0f;
            for (const double v : values) {
                const int n = formatTick(buf, sizeof buf, v, step);
                widest = std::max(widest, ImGui::CalcTextSize(buf, buf + n).x);
            }
            // Compares the widest label plus one line of air with the pixels per step. For a range
            // of 10 over 300 pixels, step 1 leaves 30 pixels; a 25 pixel label with a 13 pixel
            // line needs 38, so the step grows. At step 2 there are 60 pixels and it fits.
            if (widest + line <= step * pixels / range) break;
            step = nextTickStep(step);
        }
    }
    axis.tickStep = step;
    if (!axis.customTicks || axis.keepDefaultTicks) {
        // Filled again for the final step, since the scratch vector may hold values of a rejected
        // step or of another axis.
        tickValues(axis.min, axis.max, step, values);
        for (const double v : values) {
            const int n = formatTick(buf, sizeof buf, v, step);
            addTick(axis, v, buf, buf + n);
        }
    }
    if (!axis.customTicks) return;
    for (size_t i = 0; i < axis.customValues.size(); ++i) {
        const double v = axis.customValues[i];
        // Values outside the range are skipped without shifting the index, so the remaining ones
        // keep their own labels.
        if (!axis.contains(v)) continue;
        if (i < axis.customLabels.size()) {
            const TextSpan s = axis.customLabels[i];
            addTick(axis, v, spanBegin(axis.customText, s), spanEnd(axis.customText, s));
        } else {
            // A custom value without a label is formatted with the automatic step, like the ticks
            // it may stand beside.
            const int n = formatTick(buf, sizeof buf, v, step);
            addTick(axis, v, buf, buf + n);
        }
    }
}

float widestTickLabel(const AxisState& axis) {
    float widest = 0.0f;
    for (const Tick& t : axis.ticks)
        widest =
            std::max(widest, ImGui::CalcTextSize(spanBegin(axis.tickText, t.text), spanEnd(axis.tickText, t.text)).x);
    return widest;
}

// Crisp one-pixel lines sit on pixel centres.
float pixelCentre(float p) { return std::floor(p) + 0.5f; }

}  // namespace

void layoutPlot(PlotState& plot) {
    const PlotStyle& st = style();
    const float line = ImGui::GetTextLineHeight();
    AxisState& x = plot.axes[Axis_X];
    AxisState& y = plot.axes[Axis_Y];
    const ImRect& frame = plot.frame;

    float top = frame.Min.y + st.plotPadding.y;
    if (titleShown(plot)) top += line + st.labelPadding.y;
    // One text row below the area is always kept for the tick labels, and a second when the axis
    // has a label. With a frame bottom of 300, padding 10, a 13 pixel line and label padding 5,
    // the area ends at 272, or at 254 with a label.
    float bottom = frame.Max.y - st.plotPadding.y - (line + st.labelPadding.y);
    if (labelShown(x)) bottom -= line + st.labelPadding.y;
    const float left = frame.Min.x + st.plotPadding.x;
    const float right = frame.Max.x - st.plotPadding.x;

    float gutter = plot.gutter;
    if (gutter < 0.0f) {
        // The area's height does not depend on the gutter, so Y ticks can be filled before the
        // width is known. They use the range as it stands before this frame's input; computeTicks
        // fills them again afterwards.
        fillTicks(y, std::max(bottom - top, 1.0f), true);
        gutter = widestTickLabel(y) + st.labelPadding.x;
        // The Y label is turned, so it takes one line height of width.
        if (labelShown(y)) gutter += line + st.labelPadding.x;
    }
    ImRect area(std::floor(left + gutter), std::floor(top), std::floor(right), std::floor(bottom));
    // A gutter wider than the frame would turn the area inside out. Keeping at least one pixel
    // each way gives the transforms a real span.
    area.Max.x = std::max(area.Max.x, area.Min.x + 1.0f);
    area.Max.y = std::max(area.Max.y, area.Min.y + 1.0f);
    plot.area = area;
    // The strips reach out to the frame's edge, padding included. The corner below the gutter
    // belongs to neither axis.
    y.rect = ImRect(frame.Min.x, area.Min.y, area.Min.x, area.Max.y);
    x.rect = ImRect(area.Min.x, area.Max.y, area.Max.x, frame.Max.y);
    updateTransforms(plot);
}

void updateTransforms(PlotState& plot) {
    AxisState& x = plot.axes[Axis_X];
    AxisState& y = plot.axes[Axis_Y];
    x.transform = makeTransform(x.min, x.max, plot.area.Min.x, plot.area.Max.x);
    // Screen y grows downwards, so the ends are swapped: for an area from 20 to 220, the minimum
    // lands at 220 and the maximum at 20.
    y.transform = makeTransform(y.min, y.max, plot.area.Max.y, plot.area.Min.y);
}

// Needs transforms that match the current ranges and area, so updateTransforms must have run after
// the last change to either.
void computeTicks(PlotState& plot) {
    for (int a = 0; a < Axis_COUNT; ++a) {
        AxisState& axis = plot.axes[a];
        const bool vertical = a == Axis_Y;
        fillTicks(axis, vertical ? plot.area.GetHeight() : plot.area.GetWidth(), vertical);
        for (Tick& t : axis.ticks) t.pixel = static_cast<float>(axis.transform.toPixels(t.value));
    }
}

void drawAxes(PlotState& plot) {
    const PlotStyle& st = style();
    const float line = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImRect& area = plot.area;
    const AxisState& x = plot.axes[Axis_X];
    const AxisState& y = plot.axes[Axis_Y];

    // Painted from back to front: background, axis strips, grid, tick marks, text. Items come
    // later and so cover the grid.
    dl->AddRectFilled(area.Min, area.Max, color(PlotCol_PlotBg));
    for (const AxisState& axis : plot.axes) {
        if ((axis.flags & AxisFlags_NoHighlight) || (plot.flags & PlotFlags_NoInputs)) continue;
        const PlotCol c = axis.held ? PlotCol_AxisBgActive : (axis.hovered ? PlotCol_AxisBgHovered : PlotCol_AxisBg);
        dl->AddRectFilled(axis.rect.Min, axis.rect.Max, color(c));
    }

    const ImU32 grid = color(PlotCol_AxisGrid), tick = color(PlotCol_AxisTick), text = color(PlotCol_AxisText);
    for (const Tick& t : x.ticks) {
        const float px = pixelCentre(t.pixel);
        if (!(x.flags & AxisFlags_NoGridLines)) dl->AddLine(ImVec2(px, area.Min.y), ImVec2(px, area.Max.y), grid);
        if (!(x.flags & AxisFlags_NoTickMarks))
            dl->AddLine(ImVec2(px, area.Max.y), ImVec2(px, area.Max.y - st.majorTickLength), tick);
    }
    for (const Tick& t : y.ticks) {
        const float py = pixelCentre(t.pixel);
        if (!(y.flags & AxisFlags_NoGridLines)) dl->AddLine(ImVec2(area.Min.x, py), ImVec2(area.Max.x, py), grid);
        if (!(y.flags & AxisFlags_NoTickMarks))
            dl->AddLine(ImVec2(area.Min.x, py), ImVec2(area.Min.x + st.majorTickLength, py), tick);
    }

    // Passed to AddText as a fine clip rectangle, which trims the text itself and leaves the clip
    // stack alone. The null font and zero size beside it mean the current font at its current
    // size.
    const ImVec4 frameClip = asVec4(plot.frame);
    for (const Tick& t : x.ticks) {
        const char* b = spanBegin(x.tickText, t.text);
        const char* e = spanEnd(x.tickText, t.text);
        const float w = ImGui::CalcTextSize(b, e).x;
        // The labels at the ends stay whole inside the frame.
        const float left = std::clamp(std::round(t.pixel - w * 0.5f), plot.frame.Min.x, plot.frame.Max.x - w);
        dl->AddText(nullptr, 0.0f, ImVec2(left, area.Max.y + st.labelPadding.y), text, b, e, 0.0f, &frameClip);
    }
    // A fixed gutter may be narrower than the labels: they stay inside it.
    const ImVec4 gutterClip(plot.frame.Min.x, plot.frame.Min.y, area.Min.x, plot.frame.Max.y);
    for (const Tick& t : y.ticks) {
        const char* b = spanBegin(y.tickText, t.text);
        const char* e = spanEnd(y.tickText, t.text);
        const float w = ImGui::CalcTextSize(b, e).x;
        // Labels are aligned right, against the area. One too wide for the gutter therefore loses
        // its beginning at the frame's edge, not its last digits.
        dl->AddText(nullptr, 0.0f, ImVec2(area.Min.x - st.labelPadding.x - w, std::round(t.pixel - line * 0.5f)), text,
                    b, e, 0.0f, &gutterClip);
    }

    if (labelShown(x)) {
        const char* b = x.label.c_str();
        const char* e = b + x.label.size();
        const float w = ImGui::CalcTextSize(b, e).x;
        // Skips the row of tick labels, matching the second row that layoutPlot reserved.
        const float top = area.Max.y + st.labelPadding.y + line + st.labelPadding.y;
        dl->AddText(nullptr, 0.0f, ImVec2(std::round(area.GetCenter().x - w * 0.5f), top), text, b, e, 0.0f,
                    &frameClip);
    }
    if (labelShown(y)) {
        const char* b = y.label.c_str();
        const char* e = b + y.label.size();
        const ImVec2 size = verticalTextSize(b, e);
        // addTextVertical takes no clip rectangle, so the gutter is enforced through the clip
        // stack here.
        ImGui::PushClipRect(ImVec2(gutterClip.x, gutterClip.y), ImVec2(gutterClip.z, gutterClip.w), true);
        // The text reads upwards from its lower end, so half its length is added to the centre:
        // centre 120 and length 60 start at 150 and end at 90.
        addTextVertical(dl, ImVec2(plot.frame.Min.x + st.plotPadding.x, std::round(area.GetCenter().y + size.y * 0.5f)),
                        text, b, e);
        ImGui::PopClipRect();
    }
    if (titleShown(plot)) {
        const char* b = plot.title.c_str();
        const char* e = b + plot.title.size();
        const float w = ImGui::CalcTextSize(b, e).x;
        dl->AddText(nullptr, 0.0f,
                    ImVec2(std::round(plot.frame.GetCenter().x - w * 0.5f), plot.frame.Min.y + st.plotPadding.y),
                    color(PlotCol_TitleText), b, e, 0.0f, &frameClip);
    }
}

}  // namespace gui::plot::detail

namespace gui::plot {

// Runs a throwaway axis through the same steps as the automatic gutter in layoutPlot, so equal
// limits, height, font and style give the same width. Room for an axis label is not included.
float autoYGutter(double min, double max, float height) {
    detail::AxisState axis;
    axis.min = min;
    axis.max = max;
    detail::fillTicks(axis, std::max(height, 1.0f), true);
    return detail::widestTickLabel(axis) + style().labelPadding.x;
}

}  // namespace gui::plot
