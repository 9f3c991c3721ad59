/*
 * Draws three analysis panels that share one sequence per frame. The toolbar edits the panel's
 * state and marks it dirty, its measured height gives the panel's minimum body, and an unusable
 * feed or source replaces the plot by text. Otherwise the refresh function updates the stored
 * result if due, and the plot is drawn from that result, with a tooltip under the mouse. The order
 * matters: the refresh functions expect a valid feed and chosen sources, which the check before
 * them ensures. The registered callbacks build the feed and pass it in.
 */
#include "gui/panels/AnalysisPanelsView.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/PanelKindOps.h"
#include "gui/canvas/StackLayout.h"
#include "gui/panels/AnalysisPanelsCompute.h"
#include "gui/panels/AnalysisPanelsToolbar.h"
#include "gui/panels/ToolbarFlow.h"
#include "gui/plot/Colormaps.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"

namespace gui {

namespace {

namespace plot = gui::plot;

// Widget ids of the panel's drawing scoped by its id (by its address without one).
struct PanelIdScope {
    // Pushes one id and the destructor pops it, so the early returns of the draw functions leave
    // ImGui's id stack balanced.
    explicit PanelIdScope(const Panel& panel) {
        if (panel.id.empty())
            ImGui::PushID(&panel);
        else
            ImGui::PushID(panel.id.c_str());
    }
    ~PanelIdScope() { ImGui::PopID(); }
    // A copy would pop the same id a second time.
    PanelIdScope(const PanelIdScope&) = delete;
    PanelIdScope& operator=(const PanelIdScope&) = delete;
};

// The scopes that read tailMs; the others get no window field.
bool tailScope(AnalysisScope scope) { return scope == AnalysisScope::TailMs || scope == AnalysisScope::Anchor; }

// On the toolbar's line: "作用域" with the scope and, for the scopes with a window, its field; true
// on a change.
bool scopeAndWindow(const char* scopeId, const char* tailId, AnalysisScope& scope, double& tailMs) {
    // Label and control are measured together, before either is drawn, so that they are placed as
    // one piece.
    flowOnto(captionWidth(tr("作用域")) + kScopeComboPx);
    toolbarLabel(tr("作用域"));
    bool changed = scopeCombo(scopeId, scope);
    if (tailScope(scope)) {
        flowOnto(captionWidth(tr("窗口")) + kTailFieldPx);
        // The field is called first on purpose: with `changed ||` in front, it would not be drawn
        // in the frame in which the scope changes.
        changed = tailWindowField(tailId, tailMs) || changed;
    }
    return changed;
}

bool refreshChoice(double& hz) {
    flowOnto(captionWidth(tr("刷新")) + kRefreshComboPx);
    toolbarLabel(tr("刷新"));
    return refreshCombo(hz);
}

// An invalid feed or a missing source: one line instead of the plot, and without a source the hint
// that one can be dropped anywhere on the panel; true when drawn.
bool unusable(const AnalysisFeed& feed, bool sourcesChosen, const char* chooseText, const char* dropHint) {
    // Both texts can appear: with an invalid feed and no source, the feed's reason comes first and
    // the drop hint follows. With a valid feed and no source, the request to choose one takes the
    // first line.
    if (feed.valid && sourcesChosen) return false;
    if (!feed.valid)
        ImGui::TextDisabled("%s", feed.why.empty() ? tr("这一帧没有可用的统计区间。") : feed.why.c_str());
    else
        ImGui::TextDisabled("%s", chooseText);
    if (!sourcesChosen) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s", dropHint);
        ImGui::PopTextWrapPos();
    }
    return true;
}

const char* oneSourceDropHint() { return tr("也可以从左侧「信号列表」把一路模拟信号拖到本面板的任意位置。"); }

float plotHeight(float bodyHeight, float toolbarHeight) {
    // What the toolbar leaves of the body, but at least 48 px. A body of 300 with a toolbar of 40
    // and a spacing of 4 gives 256; a body of 60 gives 48, which reaches past the body.
    return std::max(48.0f, bodyHeight - toolbarHeight - ImGui::GetStyle().ItemSpacing.y);
}

// The toolbar as drawn this frame and a plot of the usable height below it.
float usableBodyPx(float toolbarHeight) { return toolbarHeight + ImGui::GetStyle().ItemSpacing.y + kUsablePlotPx; }

// Lists the slots of the chosen sources in the order given. Unchosen ones are skipped, so the list
// may be empty, and a signal picked for both X and Y is listed twice.
std::vector<uint16_t> chosen(std::initializer_list<const AnalysisSourceLayout*> sources) {
    std::vector<uint16_t> channels;
    for (const AnalysisSourceLayout* s : sources)
        if (s->has) channels.push_back(s->channel);
    return channels;
}

}  // namespace

void drawTrendPanel(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                    const AnalysisFeed& feed, float bodyHeight, bool, std::string&) {
    TrendPanelState& s = panel.trend;
    const PanelIdScope id(panel);
    // The toolbar's height is the cursor's travel from here, so this must precede the first
    // widget.
    const float top = ImGui::GetCursorPosY();
    bool changed = pickSource("##trend_source", s.source, store, context);
    changed = scopeAndWindow("##trend_scope", "##trend_tail_ms", s.scope, s.tailMs) || changed;
    flowOnto(captionWidth(tr("统计量")) + 110);
    toolbarLabel(tr("统计量"));
    const char* stats[] = {tr("均值"), "RMS", tr("峰值"), tr("峰峰值")};
    // The index is cast to and from TrendStat, so the order of the names above must match the
    // enumeration's values. The clamp keeps a stored value outside 0 to 3 from indexing past the
    // names.
    int stat = std::clamp(int(s.stat), 0, 3);
    ImGui::SetNextItemWidth(110);
    if (ImGui::Combo("##trend_stat", &stat, stats, 4)) {
        s.stat = dsp::analysis::TrendStat(stat);
        changed = true;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for the two square step buttons of the input, each with its inner spacing: a 20 px
    // frame and a spacing of 4 give 48.
    const float steps = 2 * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
    const float windowWidth = std::max(150.0f, ImGui::CalcTextSize("-100000 ms").x + 2 * style.FramePadding.x + steps);
    flowOnto(captionWidth(tr("窗口")) + windowWidth);
    toolbarLabel(tr("窗口"));
    ImGui::SetNextItemWidth(windowWidth);
    if (ImGui::InputDouble("##trend_window", &s.windowMs, 10, 100, "%.0f ms")) {
        // Kept within 1 to 60000 ms: 0.5 becomes 1 and 90000 becomes 60000. A NaN fails the
        // comparison and becomes 1 as well.
        s.windowMs = s.windowMs >= 1.0 ? std::min(s.windowMs, 60000.0) : 1.0;
        changed = true;
    }
    // A new source, scope, statistic or window changes the values, so the Y axis is fitted again.
    // The refresh rate below only asks for a computation and leaves the user's zoom alone.
    if (changed) s.dirty = s.refitY = true;
    if (refreshChoice(s.refreshHz)) s.dirty = true;
    flowOnto(ImGui::CalcTextSize(tr("适配 Y")).x + 2 * style.FramePadding.x);
    // Only the axis is affected; the stored points are not computed again for it.
    if (ImGui::Button(tr("适配 Y"))) s.refitY = true;
    itemTooltip(
        tr("把 Y 轴重新适配到当前趋势数据的范围。\n图内滚轮可缩放 Y 轴，缩放后的范围会一直保留，直到再次点此按钮。"));
    std::string note;
    // Describes the result held before this frame's refresh, which runs further down.
    toolbarNoteText(s.result.budget, feed.clipped, note);
    toolbarNote(note.c_str());
    const float toolbarHeight = ImGui::GetCursorPosY() - top;
    // Set before the early returns, so a panel showing only a message still reports its need.
    panel.minBodyPx = usableBodyPx(toolbarHeight);

    if (unusable(feed, s.source.has, tr("请选择一路信号。"), oneSourceDropHint())) return;
    refreshTrend(s, store, feed, ImGui::GetTime());
    const auto& points = s.result.points;
    if (!s.result.ok || points.empty()) {
        ImGui::TextDisabled("%s", whyText(s.why));
    } else if (points.size() == 1) {
        ImGui::TextDisabled("%s", tr("当前区间只够算 1 个点，画不出曲线：请增大作用域窗口或减小统计窗口"));
    } else {
        // The fit has to be requested before beginPlot. The flag is cleared only once the plot has
        // begun, so a request made while beginPlot returns false waits for a later frame.
        if (s.refitY) plot::setNextAxisToFit(plot::Axis_Y);
        const std::string plotId = "##trend_" + panel.id;
        if (plot::beginPlot(plotId.c_str(), ImVec2(-1, plotHeight(bodyHeight, toolbarHeight)))) {
            s.refitY = false;
            // A canvas the loader did not serve spans its own times, blank beyond the samples held.
            plot::setupAxes(tr("时间 (s)"), tr("值"), feed.ownSpan ? plot::AxisFlags_None : plot::AxisFlags_AutoFit,
                            plot::AxisFlags_None);
            // Applied on every drawn frame, so the axis keeps following the feed's span as it
            // moves.
            if (feed.ownSpan) plot::setupAxisLimits(plot::Axis_X, feed.spanT0, feed.spanT1, plot::Cond_Always);
            plot::setNextLineStyle(plot::kAutoColor, 1.0f);
            // Time and value are read in place from the array of points, which is why the stride
            // is the size of a whole TrendPoint.
            plot::plotLine("trend", &points[0].time, &points[0].value, int(points.size()),
                           sizeof(dsp::analysis::TrendPoint));
            if (plot::isPlotHovered()) {
                const auto& p = points[nearestTrendPoint(points, plot::plotMousePos().x)];
                ImGui::SetTooltip("%s %.6g\n%s %.6g", tr("时间 (s)"), p.time, tr("值"), p.value);
            }
            plot::endPlot();
        }
    }
}

void drawHistogramPanel(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                        const AnalysisFeed& feed, float bodyHeight, bool, std::string&) {
    HistogramPanelState& s = panel.histogram;
    const PanelIdScope id(panel);
    const float top = ImGui::GetCursorPosY();
    bool changed = pickSource("##hist_source", s.source, store, context);
    // As in the trend panel, the call stands before `|| changed`, so no control is skipped after
    // an earlier change.
    changed = scopeAndWindow("##hist_scope", "##hist_tail_ms", s.scope, s.tailMs) || changed;
    changed = refreshChoice(s.refreshHz) || changed;
    if (changed) s.dirty = true;
    // The bars below are drawn from this result only when the range and the source are usable.
    const bool shown = feed.valid && s.source.has && s.result.ok && !s.result.bins.empty();
    toolbarNote(histogramStatusText(s.result, shown, feed.clipped).c_str());
    const float toolbarHeight = ImGui::GetCursorPosY() - top;
    panel.minBodyPx = usableBodyPx(toolbarHeight);

    if (unusable(feed, s.source.has, tr("请选择一路信号。"), oneSourceDropHint())) return;
    refreshHistogram(s, store, feed, ImGui::GetTime());
    if (!s.result.ok || s.result.bins.empty()) {
        ImGui::TextDisabled("%s", whyText(s.why));
        return;
    }
    const std::string plotId = "##hist_" + panel.id;
    if (plot::beginPlot(plotId.c_str(), ImVec2(-1, plotHeight(bodyHeight, toolbarHeight)))) {
        plot::setupAxes(tr("值"), tr("计数"), plot::AxisFlags_AutoFit, plot::AxisFlags_AutoFit);
        std::vector<double> centres, counts;
        for (const auto& bin : s.result.bins) {
            // Bars are placed by their centre: a bin from 2 to 4 holding 7 samples becomes a bar
            // at 3 with height 7.
            centres.push_back((bin.lower + bin.upper) * 0.5);
            counts.push_back(double(bin.count));
        }
        plot::plotBars("hist", centres.data(), counts.data(), int(centres.size()), histogramBarWidth(s.result));
        if (plot::isPlotHovered()) {
            const int at = histogramBinAt(s.result, plot::plotMousePos().x);
            // A mouse position outside every bin gives -1 and no tooltip.
            if (at >= 0) {
                const auto& bin = s.result.bins[size_t(at)];
                ImGui::SetTooltip("%s [%.6g, %.6g]\n%s %llu", tr("值"), bin.lower, bin.upper, tr("计数"),
                                  (unsigned long long)bin.count);
            }
        }
        plot::endPlot();
    }
}

void drawXYPanel(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context, const AnalysisFeed& feed,
                 float bodyHeight, bool, std::string&) {
    XYPanelState& s = panel.xy;
    const PanelIdScope id(panel);
    const float top = ImGui::GetCursorPosY();
    toolbarLabel(tr("X"));
    bool changed = pickSource("##xy_x", s.sourceX, store, context);
    flowOnto(captionWidth(tr("Y")) + kSourceComboPx);
    toolbarLabel(tr("Y"));
    changed = pickSource("##xy_y", s.sourceY, store, context) || changed;
    changed = scopeAndWindow("##xy_scope", "##xy_tail_ms", s.scope, s.tailMs) || changed;
    changed = refreshChoice(s.refreshHz) || changed;
    if (changed) s.dirty = true;
    std::string note;
    toolbarNoteText(s.result.budget, feed.clipped, note);
    toolbarNote(note.c_str());
    const float toolbarHeight = ImGui::GetCursorPosY() - top;
    panel.minBodyPx = usableBodyPx(toolbarHeight);

    // Both signals are needed; with only one chosen the panel still shows the request and the drop
    // hint.
    if (unusable(feed, s.sourceX.has && s.sourceY.has, tr("请选择 X 与 Y 两路信号。"),
                 tr("也可以从左侧「信号列表」拖到本面板的任意位置：先拖入的一路作 X，之后的作 Y。")))
        return;
    refreshXY(s, store, feed, ImGui::GetTime());
    const auto& r = s.result;
    if (!r.ok || r.density.empty()) {
        ImGui::TextDisabled("%s", whyText(s.why));
        return;
    }
    const std::string plotId = "##xy_" + panel.id;
    if (plot::beginPlot(plotId.c_str(), ImVec2(-1, plotHeight(bodyHeight, toolbarHeight)))) {
        const plot::AxisFlags flags = plot::AxisFlags_AutoFit | plot::AxisFlags_NoGridLines;
        plot::setupAxes(tr("X"), tr("Y"), flags, flags);
        const XYBounds b = xyBounds(r);
        // The check above has ruled out an empty grid, so max_element yields an element that can
        // be read.
        const float largest = *std::max_element(r.density.begin(), r.density.end());
        plot::pushColormap(plot::Colormap_Viridis);
        // The grid is passed as rows, then columns. The colour scale ends at the largest count but
        // at least at 1, so a grid of zeros is drawn over 0 to 1 instead of an empty range.
        plot::plotHeatmap("##xy_density", r.density.data(), int(r.gridRows), int(r.gridColumns), 0.0,
                          std::max(1.0, double(largest)), {b.xMin, b.yMin}, {b.xMax, b.yMax});
        plot::popColormap();
        XYCellPick pick;
        // The pick is read only after xyCellAt has reported a cell. It gets the same bounds as the
        // heat map, so the tooltip matches the cell drawn under the mouse.
        if (plot::isPlotHovered() && xyCellAt(r, b, plot::plotMousePos().x, plot::plotMousePos().y, pick))
            ImGui::SetTooltip("X %.6g\nY %.6g\n%s %llu", pick.x, pick.y, tr("计数"), (unsigned long long)pick.count);
        plot::endPlot();
    }
}

// The callbacks capture nothing and take everything from the panel and the frame, so they stay
// usable after this function returns.
void registerAnalysisPanelKinds() {
    PanelKindOps trend;
    trend.draw = [](Panel& p, const PanelFrame& f) {
        // All three pointers are dereferenced below, the host for its notice; a frame lacking one
        // draws nothing.
        if (!f.store || !f.context || !f.host) return;
        // The feed is built from the scope and sources as they stand before this frame's toolbar
        // is drawn.
        const AnalysisFeed feed = analysisFeedFor(p.trend.scope, p.trend.tailMs, chosen({&p.trend.source}), f);
        drawTrendPanel(p, *f.store, *f.context, feed, f.bodyHeight, f.editable, f.host->notice);
    };
    setPanelKindOps(PanelKind::Trend, trend);
    PanelKindOps histogram;
    histogram.draw = [](Panel& p, const PanelFrame& f) {
        if (!f.store || !f.context || !f.host) return;
        const AnalysisFeed feed =
            analysisFeedFor(p.histogram.scope, p.histogram.tailMs, chosen({&p.histogram.source}), f);
        drawHistogramPanel(p, *f.store, *f.context, feed, f.bodyHeight, f.editable, f.host->notice);
    };
    setPanelKindOps(PanelKind::Histogram, histogram);
    PanelKindOps xy;
    xy.draw = [](Panel& p, const PanelFrame& f) {
        if (!f.store || !f.context || !f.host) return;
        // Both channels go into one request, so X and Y are taken from the same feed.
        const AnalysisFeed feed = analysisFeedFor(p.xy.scope, p.xy.tailMs, chosen({&p.xy.sourceX, &p.xy.sourceY}), f);
        drawXYPanel(p, *f.store, *f.context, feed, f.bodyHeight, f.editable, f.host->notice);
    };
    setPanelKindOps(PanelKind::XY, xy);
}

}  // namespace gui
