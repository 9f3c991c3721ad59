/*
 * Draws what lies over a plot's items: annotations, the legend, the selection box and the
 * pointer's coordinates, in that order, so a later one covers an earlier one. The legend and
 * annotation entries are gathered before this runs, with their texts held as spans of one string
 * per kind. Most of it only reads the plot, but the legend also takes clicks and flips the hidden
 * flag that beginItem consults.
 */
#include <algorithm>
#include <cstdio>

#include "gui/plot/PlotDraw.h"
#include "gui/plot/PlotStages.h"
#include "gui/plot/PlotStyle.h"
#include "gui/plot/PlotTicks.h"

namespace gui::plot::detail {

namespace {

// GetColorU32 also applies the global style alpha, so the overlays fade with the rest of the
// window.
ImU32 color(PlotCol c) { return ImGui::GetColorU32(style().colors[c]); }

const ImVec2 kAnnotationPadding(4, 2);

void drawLegend(PlotState& plot) {
    if ((plot.flags & PlotFlags_NoLegend) || plot.legend.empty()) return;
    const PlotStyle& st = style();
    const float line = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string& text = plot.legendText;

    float widest = 0.0f;
    // The widest text sets the width of all entries, which keeps the columns aligned and the
    // clickable rows equal.
    for (const LegendEntry& e : plot.legend)
        widest = std::max(widest, ImGui::CalcTextSize(spanBegin(text, e.text), spanEnd(text, e.text)).x);
    const float swatch = line;
    const float entryWidth = swatch + st.legendInnerPadding.x + widest;
    const int count = static_cast<int>(plot.legend.size());
    // A short plot folds its legend into columns along its top rather than hide its data under it.
    const int columns = legendColumns(count, ImVec2(entryWidth, line), st.legendSpacing, st.legendInnerPadding,
                                      st.legendPadding, plot.area.GetSize());
    // Rounded up so that no entry is left over: 7 entries in 3 columns need 3 rows. legendColumns
    // has to return at least 1, as it is the divisor here.
    const int rows = (count + columns - 1) / columns;
    const float column = entryWidth + 2 * st.legendInnerPadding.x;
    // There is one spacing fewer than rows: 3 rows of 13 with a spacing of 5 and a padding of 5
    // come to 39 + 10 + 10 = 59 pixels.
    const ImVec2 size(static_cast<float>(columns) * column, static_cast<float>(rows) * line +
                                                                static_cast<float>(rows - 1) * st.legendSpacing +
                                                                2 * st.legendInnerPadding.y);
    // The box hangs from the area's top right corner, so more columns make it grow to the left.
    const ImVec2 max(plot.area.Max.x - st.legendPadding.x, plot.area.Min.y + st.legendPadding.y + size.y);
    const ImRect box(ImVec2(max.x - size.x, max.y - size.y), max);
    dl->AddRectFilled(box.Min, box.Max, color(PlotCol_LegendBg));
    dl->AddRect(box.Min, box.Max, color(PlotCol_LegendBorder));

    const bool clickable = !(plot.flags & PlotFlags_NoInputs);
    const ImU32 disabled = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    for (size_t i = 0; i < plot.legend.size(); ++i) {
        LegendEntry& e = plot.legend[i];
        // Entries run down a column before the next one starts: with 3 rows, entry 4 lands in row
        // 1 of column 1.
        const int r = static_cast<int>(i) % rows, c = static_cast<int>(i) / rows;
        const ImVec2 at(box.Min.x + st.legendInnerPadding.x + static_cast<float>(c) * column,
                        box.Min.y + st.legendInnerPadding.y + static_cast<float>(r) * (line + st.legendSpacing));
        const ImRect row(at, ImVec2(at.x + entryWidth, at.y + line));
        e.rect = row;
        ItemState& item = plot.items[e.id];
        if (clickable) {
            // Derived from the item's id, so entries with the same text still get separate click
            // targets.
            const ImGuiID id = ImHashStr("#legend", 0, e.id);
            bool hovered = false, held = false;
            // Flipped before the row is drawn, so the entry greys out at once, while the item
            // itself has already been drawn with the old state.
            if (pointerTarget(row, id, &hovered, &held)) item.hidden = !item.hidden;
            // Keeps the window from scrolling under the legend, where handlePlotInput still lets
            // the wheel zoom the plot.
            if (hovered || held) ImGui::SetItemUsingMouseWheel();
        }
        dl->AddRectFilled(ImVec2(at.x + 1, at.y + 1), ImVec2(at.x + swatch - 1, at.y + line - 1),
                          item.hidden ? disabled : e.color);
        dl->AddText(ImVec2(at.x + swatch + st.legendInnerPadding.x, at.y),
                    item.hidden ? disabled : color(PlotCol_LegendText), spanBegin(text, e.text), spanEnd(text, e.text));
    }
}

void drawAnnotations(const PlotState& plot) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const AnnotationEntry& a : plot.annotations) {
        const char* b = spanBegin(plot.annotationText, a.text);
        const char* e = spanEnd(plot.annotationText, a.text);
        const ImVec2 textSize = ImGui::CalcTextSize(b, e);
        // The padding counts on both sides: a text of 50 by 13 gets a box of 58 by 17.
        const ImVec2 size(textSize.x + 2 * kAnnotationPadding.x, textSize.y + 2 * kAnnotationPadding.y);
        const ImRect r = annotationRect(a.anchor, size, a.offset, a.clamp, plot.area);
        dl->AddRectFilled(r.Min, r.Max, a.background, 2.0f);
        dl->AddText(ImVec2(r.Min.x + kAnnotationPadding.x, r.Min.y + kAnnotationPadding.y), a.foreground, b, e);
    }
}

void drawBox(const PlotState& plot) {
    if (!plot.boxSelecting) return;
    // Clamped as in applyBox, so the rectangle shown is the one the release will zoom to.
    const ImVec2 b = ImClamp(ImGui::GetIO().MousePos, plot.area.Min, plot.area.Max);
    const ImVec2 lo(std::min(plot.boxStart.x, b.x), std::min(plot.boxStart.y, b.y));
    const ImVec2 hi(std::max(plot.boxStart.x, b.x), std::max(plot.boxStart.y, b.y));
    ImVec4 fill = style().colors[PlotCol_Selection];
    // Only the fill is thinned, from an alpha of 0.8 to 0.2 for instance, so the data stays
    // readable inside a full-strength outline.
    fill.w *= 0.25f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(lo, hi, ImGui::GetColorU32(fill));
    dl->AddRect(lo, hi, color(PlotCol_Selection));
}

void drawMouseText(const PlotState& plot) {
    if (!plot.hovered || (plot.flags & PlotFlags_NoMouseText)) return;
    const AxisState& x = plot.axes[Axis_X];
    const AxisState& y = plot.axes[Axis_Y];
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    char xs[64], ys[64], buf[160];
    formatTick(xs, sizeof xs, x.transform.toPlot(mouse.x), x.tickStep, 1);
    formatTick(ys, sizeof ys, y.transform.toPlot(mouse.y), y.tickStep, 1);
    // snprintf returns a negative number on failure and the untruncated length otherwise; the
    // clamp keeps buf + n inside the buffer in either case.
    const int n = std::clamp(std::snprintf(buf, sizeof buf, "%s, %s", xs, ys), 0, static_cast<int>(sizeof buf) - 1);
    const ImVec2 size = ImGui::CalcTextSize(buf, buf + n);
    const PlotStyle& st = style();
    // Placed by its measured size, so the text ends at the bottom right corner however long the
    // numbers get.
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(plot.area.Max.x - st.mousePosPadding.x - size.x, plot.area.Max.y - st.mousePosPadding.y - size.y),
        color(PlotCol_InlayText), buf, buf + n);
}

}  // namespace

void drawPlotOverlays(PlotState& plot) {
    drawAnnotations(plot);
    drawLegend(plot);
    drawBox(plot);
    drawMouseText(plot);
}

}  // namespace gui::plot::detail
