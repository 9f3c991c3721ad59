/*
 * Draws a vertical colour bar with tick labels as a single ImGui item. Tick texts are built before
 * the item is reserved, because the widest one decides the automatic width. Bar and ticks both
 * measure upwards from the bar's bottom edge, which keeps a tick level with the colour of its
 * value. An unusable range still draws the bar, only without ticks.
 */
#include "gui/plot/ColormapScale.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/plot/Colormaps.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotDraw.h"
#include "gui/plot/PlotStyle.h"
#include "gui/plot/PlotTicks.h"

namespace gui::plot {

namespace {

constexpr float kPadding = 4.0f;

struct ScaleTick {
    double value;
    char text[48];
};

// A null `format` falls back to "%g", and text beyond 47 characters is cut to fit the buffer.
void scaleTicks(double min, double max, float pixels, const char* format, std::vector<ScaleTick>& out) {
    out.clear();
    std::vector<double> values;
    tickValues(min, max, tickStep(max - min, pixels, 2.0 * ImGui::GetTextLineHeight()), values);
    for (const double v : values) {
        ScaleTick t;
        t.value = v;
        ImFormatString(t.text, sizeof t.text, format ? format : "%g", v);
        out.push_back(t);
    }
}

// The bar's colours from `min` at the bottom to `max` at the top.
void drawBar(ImDrawList* dl, const ImRect& bar, int cmap) {
    // The size is 0 for an index out of range, which leaves the bar unfilled inside its border.
    const int n = colormapSize(cmap);
    if (n <= 0) return;
    const float h = bar.GetHeight();
    // Equal solid bands, entry 0 lowest: 10 entries on a 200 pixel bar get 20 pixels each. A
    // single entry must come here too, since the gradient below would have no pair to blend.
    if (colormapQualitative(cmap) || n == 1) {
        for (int i = 0; i < n; ++i) {
            const float lo = bar.Max.y - h * static_cast<float>(i) / n;
            const float hi = bar.Max.y - h * static_cast<float>(i + 1) / n;
            dl->AddRectFilled(ImVec2(bar.Min.x, hi), ImVec2(bar.Max.x, lo), ImGui::GetColorU32(colormapColor(cmap, i)));
        }
        return;
    }
    // Here the entries sit on the edges of n - 1 strips, as in sampleColormap: 10 entries on 180
    // pixels make 9 strips of 20.
    for (int i = 0; i + 1 < n; ++i) {
        const float lo = bar.Max.y - h * static_cast<float>(i) / (n - 1);
        const float hi = bar.Max.y - h * static_cast<float>(i + 1) / (n - 1);
        const ImU32 below = ImGui::GetColorU32(colormapColor(cmap, i));
        const ImU32 above = ImGui::GetColorU32(colormapColor(cmap, i + 1));
        // Corner colours go clockwise from the upper left, so the upper pair comes first.
        dl->AddRectFilledMultiColor(ImVec2(bar.Min.x, hi), ImVec2(bar.Max.x, lo), above, above, below, below);
    }
}

}  // namespace

void colormapScale(const char* label, double min, double max, ImVec2 size, const char* format, ColormapScaleFlags flags,
                   int colormap) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const PlotStyle& st = style();
    const int cmap = colormap < 0 ? currentColormap() : colormap;
    const float line = ImGui::GetTextLineHeight();
    const char* labelEnd = ImGui::FindRenderedTextEnd(label);
    const bool showLabel = !(flags & ColormapScaleFlags_NoLabel) && labelEnd > label;
    const float barWidth = std::max(8.0f, std::round(line * 0.8f));

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Only the height is used; the width of 1 is a placeholder.
    const float height = plotFrameSize(ImVec2(1, size.y), avail).y;
    // Written as a negation so that a NaN height returns too. The bar keeps more than one pixel
    // between its paddings.
    if (!(height > 2 * kPadding + 1)) return;
    // Tick positions divide by max - min, so an empty, reversed or non-finite range gets no ticks.
    const bool valid = std::isfinite(min) && std::isfinite(max) && max > min;
    std::vector<ScaleTick> ticks;
    if (valid) scaleTicks(min, max, height - 2 * kPadding, format, ticks);
    float widest = 0.0f;
    for (const ScaleTick& t : ticks) widest = std::max(widest, ImGui::CalcTextSize(t.text).x);
    float width = std::floor(size.x);
    // An automatic width adds up padding, bar, gap and widest tick text, plus a gap and one text
    // line for the vertical label.
    if (!(width > 0)) {
        width = kPadding + barWidth + st.labelPadding.x + widest + kPadding;
        if (showLabel) width += st.labelPadding.x + line;
    }

    const ImVec2 at = window->DC.CursorPos;
    const ImRect frame(at, ImVec2(at.x + width, at.y + height));
    // Space is reserved even when ItemAdd then reports the item as clipped, so the layout stays
    // the same while scrolling.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, window->GetID(label))) return;
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(st.colors[PlotCol_FrameBg]),
                      ImGui::GetStyle().FrameRounding);
    const ImRect bar(frame.Min.x + kPadding, frame.Min.y + kPadding, frame.Min.x + kPadding + barWidth,
                     frame.Max.y - kPadding);
    drawBar(dl, bar, cmap);
    dl->AddRect(bar.Min, bar.Max, ImGui::GetColorU32(st.colors[PlotCol_PlotBorder]));

    const ImU32 text = ImGui::GetColorU32(st.colors[PlotCol_AxisText]);
    const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    for (const ScaleTick& t : ticks) {
        // With a range of 0 to 10 and a 200 pixel bar, the value 2.5 lies 50 pixels above the
        // bottom.
        const float y = bar.Max.y - static_cast<float>((t.value - min) / (max - min)) * bar.GetHeight();
        dl->AddLine(ImVec2(bar.Max.x - barWidth * 0.3f, std::floor(y) + 0.5f), ImVec2(bar.Max.x, std::floor(y) + 0.5f),
                    text);
        const float top = std::clamp(std::round(y - line * 0.5f), frame.Min.y, frame.Max.y - line);
        dl->AddText(nullptr, 0.0f, ImVec2(bar.Max.x + st.labelPadding.x, top), text, t.text, nullptr, 0.0f, &clip);
    }
    if (showLabel) {
        const ImVec2 labelSize = detail::verticalTextSize(label, labelEnd);
        ImGui::PushClipRect(frame.Min, frame.Max, true);
        detail::addTextVertical(
            dl, ImVec2(frame.Max.x - kPadding - line, std::round(frame.GetCenter().y + labelSize.y * 0.5f)), text,
            label, labelEnd);
        ImGui::PopClipRect();
    }
}

}  // namespace gui::plot
