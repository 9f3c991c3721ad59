/*
 * Resolves what an item draws with: beginItem takes the pending next-item settings, finds or
 * creates the item's lasting state in the plot, and fills the frame with colours and sizes, using
 * the plot style or the colormap where a setting was left automatic. Identity is a hash seeded
 * with the plot's id, from either the label or a key, and the hidden queries look up the same ids.
 */
#include "gui/plot/PlotItemFrame.h"

#include <cstring>

#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotStyle.h"

namespace gui::plot::detail {

namespace {

ImVec4 orAuto(const ImVec4& color, const ImVec4& automatic) { return color.w >= 0 ? color : automatic; }

}  // namespace

ImGuiID labelItemId(const PlotState& plot, const char* label) { return ImHashStr(label, 0, plot.id); }

ImGuiID keyItemId(const PlotState& plot, unsigned int key) {
    // Seeded apart from the labels, so a key never meets a label's identity by design.
    return ImHashData(&key, sizeof key, ImHashStr("#key", 0, plot.id));
}

bool knownItemHidden(const PlotState& plot, ImGuiID id, bool* known) {
    // Looked up with find, so asking about an unknown item neither creates it nor uses up a
    // colour.
    const auto it = plot.items.find(id);
    if (known) *known = it != plot.items.end();
    return it != plot.items.end() && it->second.hidden;
}

bool beginItem(const char* label, ItemFrame& frame) {
    PlotState& plot = currentPlot();
    finishSetup(plot);
    Plots& all = plots();
    const NextItem next = all.nextItem;
    // Reset before anything can return, so a hidden item also uses up its settings and they cannot
    // leak into the next one.
    all.nextItem = NextItem{};

    const char* text = label ? label : "";
    const char* textEnd = next.hasKey ? text + std::strlen(text) : ImGui::FindRenderedTextEnd(text);
    const ImGuiID id = next.hasKey ? keyItemId(plot, next.key) : labelItemId(plot, text);
    const auto [it, created] = plot.items.try_emplace(id);
    ItemState& item = it->second;
    if (created) {
        item.colorIndex = plot.nextColor++;
        item.hidden = next.hasHidden && next.hidden;
    } else if (next.hasHidden && next.hiddenCond == Cond_Always) {
        item.hidden = next.hidden;
    }

    const PlotStyle& st = style();
    const ImVec4 line = orAuto(next.lineColor, colormapColor(currentColormap(), item.colorIndex));
    ImVec4 fill = orAuto(next.fillColor, line);
    // The alpha multiplies the colour's own: 0.8 with a fill alpha of 0.25 gives 0.2.
    fill.w *= next.fillAlpha >= 0 ? next.fillAlpha : st.fillAlpha;
    frame.plot = &plot;
    frame.x = &plot.axes[Axis_X];
    frame.y = &plot.axes[Axis_Y];
    frame.dl = ImGui::GetWindowDrawList();
    frame.line = ImGui::GetColorU32(line);
    frame.fill = ImGui::GetColorU32(fill);
    frame.weight = next.lineWeight >= 0 ? next.lineWeight : st.lineWeight;
    frame.marker = next.marker == Marker_None ? Marker_Circle : next.marker;
    frame.markerSize = next.markerSize >= 0 ? next.markerSize : st.markerSize;
    frame.markerFill = ImGui::GetColorU32(orAuto(next.markerFill, line));
    frame.markerOutline = ImGui::GetColorU32(orAuto(next.markerOutline, line));
    frame.markerWeight = next.markerWeight >= 0 ? next.markerWeight : 1.0f;

    // Done for hidden items too, or there would be no entry to click them back on. Calls sharing
    // an id share one entry, which keeps the first call's colour.
    if (textEnd > text) {
        bool listed = false;
        for (const LegendEntry& e : plot.legend) listed = listed || e.id == id;
        if (!listed) {
            LegendEntry e;
            e.id = id;
            e.text = appendText(plot.legendText, text, textEnd);
            e.color = frame.line;
            plot.legend.push_back(e);
        }
    }
    return !item.hidden;
}

}  // namespace gui::plot::detail
