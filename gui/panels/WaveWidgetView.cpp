/*
 * Draws one plot panel per frame and carries its state to the next. drawWaveWidget takes pending
 * requests, settles the visible time range, chooses between live traces and the freeze snapshot,
 * and refetches points only when range, data or settings call for it. The result goes into a Frame
 * that the helpers for traces, marks and cursors read between beginPlot and endPlot; the digital
 * rows follow below with the same range. The order matters throughout: several steps read values
 * of the last frame before a later step overwrites them.
 */
#include "gui/panels/WaveWidgetView.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/CanvasKeys.h"
#include "gui/panels/LogicPane.h"
#include "gui/panels/WaveCursors.h"
#include "gui/panels/WaveFetch.h"
#include "gui/panels/WaveReadout.h"
#include "gui/panels/WaveSnapshot.h"
#include "gui/panels/WaveView.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotStyle.h"

namespace gui {

namespace {

// A shared group has one width, kept in its lead; reads and writes of windowSeconds must go
// through the result.
WaveWidget& widthOwner(WaveWidget& w, WidgetGroup* group) {
    return group && group->shared && group->lead ? *group->lead : w;
}

// The left gutter the plot and its logic rows share: room for the plot's Y labels of the last frame
// and for the rows' names.
float sharedGutter(const WaveWidget& w) {
    // plotRect still describes the last frame here, so this must run before takeRequests clears
    // it. Before a first plot the area is 0 and 100 px is assumed.
    const float area = w.plotRect[3] - w.plotRect[1];
    float gutter = plot::autoYGutter(w.viewYMin, w.viewYMax, area > 0 ? area : 100.0f);
    for (const DigitalBind& row : w.digitalRows)
        gutter = std::max(gutter, ImGui::CalcTextSize(row.name.c_str()).x + plot::style().labelPadding.x);
    return std::ceil(gutter);
}

// Starts inverted, min at +infinity and max at -infinity, so any() stays false until a finite
// value is added. NaN and infinities are skipped, or one bad sample would spoil the Y fit.
struct YStats {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    bool any() const { return min <= max; }
    void add(const std::vector<double>& ys) {
        for (const double y : ys) {
            if (!std::isfinite(y)) continue;
            min = std::min(min, y);
            max = std::max(max, y);
        }
    }
};

// What one frame has settled, filled step by step in drawWaveWidget and only read by the helpers.
// range must be derived from the final view, and newest is the sample count of trace 0, which
// serves for the whole store.
struct Frame {
    TimeRange view;
    SampleRange range;
    double rate = 0;
    double origin = 0;
    uint64_t newest = 0;
    float width = 16;
    bool following = false;
    bool fromSnapshot = false;
    bool refetch = false;
};

// Draws the traces and gathers the Y range of what is shown, after scaling. Caches, snapshot
// copies and copy starts run parallel to w.traces by index, so they are resized together first.
void drawTraces(WaveWidget& w, const dsp::ChannelStore& store, const Frame& f, YStats& y) {
    const bool hideAll = w.visibilityRequest == 1, showAll = w.visibilityRequest == 2;
    const uint32_t pixels = uint32_t(f.width);
    w.caches.resize(w.traces.size());
    if (f.fromSnapshot) {
        w.snapshotCopies.resize(w.traces.size());
        w.copyStarts.resize(w.traces.size(), 0);
    }
    for (size_t i = 0; i < w.traces.size(); ++i) {
        TraceBind& t = w.traces[i];
        WaveWidget::Cache& cache = w.caches[i];
        // Marked before the skips below: a hidden trace fetches nothing now, stays stale, and so
        // gets fresh points as soon as it is shown again.
        if (f.refetch) cache.stale = true;
        const dsp::ChannelTrace* live = store.trace(t.channel);
        // A channel the store does not hold is neither drawn nor counted, but keeps its binding.
        if (!live) continue;
        ++w.tracesListed;
        char buffer[16];
        const char* name = waveTraceLabel(t, buffer, sizeof buffer);
        bool known = false;
        const bool legendHidden = plot::itemHiddenByKey(t.channel, &known);
        // A hide-all or show-all request wins, then the legend's state if the plot knows this key,
        // and otherwise the flag stored in the binding.
        t.hidden = hideAll ? true : showAll ? false : known ? legendHidden : t.hidden;
        // Names come from configuration files: shown whole, never a format, told apart by channel.
        plot::hideNextItem(t.hidden, plot::Cond_Always);
        plot::setNextItemKey(t.channel);
        plot::setNextLineStyle(plot::kAutoColor, themeLineWeight());
        if (t.hidden) {
            // An item without points is still submitted, which keeps the legend entry that can
            // bring the trace back.
            plot::plotLine(name, nullptr, nullptr, 0);
            continue;
        }
        const dsp::ChannelTrace* source = live;
        FetchRequest request;
        request.pixels = pixels;
        request.factor = w.pxPerBucket;
        request.channel = t.channel;
        if (f.fromSnapshot) {
            // May have to make the copy first, and with it the start, so copyStarts[i] is read
            // only afterwards.
            source = &snapshotCopyOf(w, i, *live);
            request.base = w.copyStarts[i];
            request.fromCopy = true;
            // A copy counts samples from its own start. With base 5500 a range of 5000 to 7000
            // becomes 0 to 1500; the test avoids wrapping the unsigned difference.
            request.first = f.range.first > request.base ? f.range.first - request.base : 0;
            request.end = f.range.end > request.base ? f.range.end - request.base : 0;
        } else {
            // Limited to samples already written; a view lying wholly beyond them becomes an empty
            // request.
            request.end = std::min(live->samplesWritten(), f.range.end);
            request.first = std::min(f.range.first, request.end);
        }
        if (cache.stale) {
            fetchTracePoints(*source, request, w.pointBuffer, cache);
            // Remembers how much data existed at the fetch; drawWaveWidget compares it with newest
            // to see whether more has arrived.
            cache.storeCount = f.newest;
            cache.stale = false;
        }
        // Scale and time are applied each frame from the cached points, so a changed gain or
        // offset shows without a refetch. Both buffers are reused for the next trace.
        const uint64_t n = cachePlotPoints(cache, t.gain, t.offset, f.rate, f.origin, w.xBuffer, w.yBuffer);
        plot::plotLine(name, w.xBuffer.data(), w.yBuffer.data(), int(n));
        ++w.linesDrawn;
        w.pointsPlotted += n;
        YStats own;
        own.add(w.yBuffer);
        if (i == 0 && own.any()) {
            // At least 1, since it divides below. For 100000 samples on 1000 px, a bucket of 400
            // samples measures 4 px.
            const uint64_t samples = std::max<uint64_t>(f.range.end - f.range.first, 1);
            w.bucketSize = live->pickBucketSize(samples, pixels, w.pxPerBucket);
            w.pxPerBucketAchieved = double(pixels) * double(w.bucketSize) / double(samples);
        }
        if (own.any()) {
            y.min = std::min(y.min, own.min);
            y.max = std::max(y.max, own.max);
        }
    }
}

void drawAnalysisHeads(const WaveWidget& w, const dsp::ChannelStore& store, const dsp::RunContext& run,
                       const Frame& f) {
    for (const size_t s : powerGroupsShown(run.powerStages, w.traces)) {
        const dsp::PowerStageInfo& stage = run.powerStages[s];
        const dsp::ChannelTrace* out = store.trace(stage.firstSlot);
        const uint64_t count = out ? out->samplesWritten() : 0;
        if (count == 0 || count >= f.newest) continue;
        const double t = double(count) / f.rate + f.origin;
        if (!(t > f.view.lo && t < f.view.hi)) continue;
        const std::string label = "##analysis_head_" + stage.groupId;
        plot::setNextLineStyle(col(Role::Info), 1.0f);
        plot::plotVLines(label.c_str(), &t, 1);
    }
}

// Draws a line for each event in view that belongs to a bound trace, and a tooltip for the one
// nearest to the pointer.
void drawPowerEvents(const WaveWidget& w, const ToolbarContext& c, const Frame& f) {
    const ToolbarContext::PowerEventMark* nearest = nullptr;
    // Also the reach in pixels: an event at 5 px or more is not picked. At 800 px for 2 s, one
    // that is 0.01 s away lies at 4 px and qualifies.
    double nearestPx = 5;
    const bool hovered = plot::isPlotHovered();
    const double mouse = hovered ? plot::plotMousePos().x : 0;
    const double pxPerSecond = double(f.width) / std::max(f.view.hi - f.view.lo, 1e-9);
    for (const ToolbarContext::PowerEventMark& mark : c.powerEvents) {
        if (!powerEventBelongs(mark, w.traces)) continue;
        const double t = mark.timeSeconds;
        if (!(t > f.view.lo && t < f.view.hi)) continue;
        const std::string label = "##power_event_" + mark.groupId;
        plot::setNextLineStyle(col(Role::Accent), 1.5f);
        plot::plotVLines(label.c_str(), &t, 1);
        const double px = pxPerSecond * std::fabs(t - mouse);
        if (hovered && px < nearestPx) {
            nearestPx = px;
            nearest = &mark;
        }
    }
    if (!nearest) return;
    const std::string tip =
        korvessan::trFmt("%s 电力分析事件：%.3f s\n频率 %.3f → %.3f Hz\n过渡 %.1f ms，相位跳变 %.2f°\n置信 %.2f",
                         nearest->groupName.c_str(), nearest->timeSeconds, nearest->freqBeforeHz, nearest->freqAfterHz,
                         nearest->rampMs, nearest->phaseJumpDeg, nearest->confidence);
    // Passed as an argument and not as the format, because a group name may contain a percent
    // sign.
    ImGui::SetTooltip("%s", tip.c_str());
}

// Arrow keys move the cursor nearer to the pointer by a sample, or a hundredth of the view with Shift.
void cursorKeys(WaveWidget& w, const Frame& f) {
    if (!plot::isPlotHovered() || textFieldTakesKeys()) return;
    const bool left = canvasKeyPressed(CanvasKey::Left), right = canvasKeyPressed(CanvasKey::Right);
    // Exactly one of the three keys may be pressed and it must be an arrow, so both arrows at
    // once, or an arrow with F, move nothing.
    if (int(left) + int(right) + int(canvasKeyPressed(CanvasKey::F)) != 1 || !(left || right)) return;
    const double mouse = plot::plotMousePos().x;
    // Equal distances move A.
    const bool moveA = std::fabs(w.cursorA - mouse) <= std::fabs(w.cursorB - mouse);
    double& t = moveA ? w.cursorA : w.cursorB;
    t = cursorKeyStep(t, right, ImGui::GetIO().KeyShift, f.view.lo, f.view.hi, f.origin, f.rate);
    // While following, the new time is also handed to cursorDragged, just as a mouse drag is.
    if (f.following) cursorDragged(w, moveA, t, f.view.lo, f.view.hi, true);
}

// Applies drags, then keys, then computes the readout, so that ΔX and the labels below match the
// positions of this frame.
void drawCursors(WaveWidget& w, const Frame& f) {
    if (!w.cursorsOn || !w.cursorsPlaced) return;
    // Clearing the low four bits leaves room for the two offsets without a carry; clearing the top
    // ones keeps the value positive as an int.
    const ImGuiID h = ImGui::GetID(w.id.c_str()) & 0x0FFFFFF0u;
    const float weight = themeLineWeight();
    double a = w.cursorA, b = w.cursorB;
    bool heldA = false, heldB = false;
    if (plot::dragLineX(int(h + 1), &a, col(Role::AccentAlt), weight, &heldA))
        cursorDragged(w, true, a, f.view.lo, f.view.hi, f.following);
    if (plot::dragLineX(int(h + 2), &b, col(Role::AccentWarm), weight, &heldB))
        cursorDragged(w, false, b, f.view.lo, f.view.hi, f.following);
    // Read later in the same frame, so that dragging a cursor does not also pan an anchored view.
    w.cursorDragging = heldA || heldB;
    cursorKeys(w, f);
    cursorReadout(w, f.origin, f.rate, f.fromSnapshot, f.newest);

    const plot::PlotRange yr = plot::plotLimits().y;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f s", w.cursorA);
    plot::annotation(w.cursorA, yr.max, col(Role::AccentAlt), ImVec2(6, -8), true, text);
    std::snprintf(text, sizeof text, "%.6f s", w.cursorB);
    plot::annotation(w.cursorB, yr.max, col(Role::AccentWarm), ImVec2(6, -8), true, text);
    const double span = yr.max - yr.min;
    // The ΔX line sits 8% above the lower edge, with ticks of 2.5% each way: on a Y range of 0 to
    // 10 it is at 0.8, with ticks from 0.55 to 1.05.
    const double yk = yr.min + 0.08 * span, tick = 0.025 * span;
    const double lineX[2] = {w.cursorA, w.cursorB}, lineY[2] = {yk, yk};
    const double tickY[2] = {yk - tick, yk + tick};
    const double tickA[2] = {w.cursorA, w.cursorA}, tickB[2] = {w.cursorB, w.cursorB};
    const ImVec4 accent = col(Role::Accent);
    plot::setNextLineStyle(accent, 1.0f);
    plot::plotLine("##dx_line", lineX, lineY, 2);
    plot::setNextLineStyle(accent, 1.0f);
    plot::plotLine("##dx_tick_a", tickA, tickY, 2);
    plot::setNextLineStyle(accent, 1.0f);
    plot::plotLine("##dx_tick_b", tickB, tickY, 2);
    const std::string label =
        korvessan::trFmt("ΔX = %.6f s（%.0f 点）  1/ΔX = %.4f Hz", w.deltaX, f.rate * w.deltaX, w.inverseDeltaX);
    plot::annotation((w.cursorA + w.cursorB) / 2, yk, accent, ImVec2(0, 12), true, label.c_str());
}

// The bar between plot and logic rows. Its 6 px must match the 6 that laneHeights reserves, or the
// heights no longer add up.
void splitBar(WaveWidget& w, const LaneHeights& h) {
    const std::string scope = "lane_split_" + w.id;
    ImGui::PushID(scope.c_str());
    // At least 1 px wide because ImGui does not accept an invisible button of zero width.
    ImGui::InvisibleButton("##split", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 6));
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    const ImGuiCol colour = active ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_Button : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(colour));
    if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const float dy = ImGui::GetIO().MouseDelta.y;
    // The heights of this frame are already in use, so the new share takes effect on the next one.
    // With hardly any rest a drag is ignored.
    if (active && dy != 0 && h.rest > 1) w.laneShare = dragLaneShare(h, dy);
    if (hovered) {
        const double percent = h.rest > 1 ? 100.0 * h.lanes / h.rest : 100.0 * h.lanes;
        const std::string tip = korvessan::trFmt(
            "拖动可调整两块区域的高度（当前数字逻辑行占本面板的 %.0f%%）。\n"
            "分隔线即分界：向下拖动扩大上方曲线区，向上拖动扩大下方逻辑行区。\n"
            "未拖动时高度按行数自动分配；两端均有下限：逻辑行至少两行，曲线区至少占四成，\n"
            "因此曲线区不会被压缩到不可见。\n"
            "该比例写入布局文件，窗口缩放时保持不变（保存的是比例，不是像素）。",
            percent);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    ImGui::PopID();
}

// Handles reset and unlock before the view and the Y axis are set up, so both act in the same
// frame. Each flag is cleared as it is taken.
void takeRequests(WaveWidget& w) {
    if (w.resetRequest) {
        w.resetRequest = false;
        discardSnapshot(w);
        w.followLatest = true;
        w.yLocked = 0;
        w.yMin = 0;
        w.yMax = 1;
        // Re-arms the automatic Y fit, which panning or zooming Y by hand had switched off.
        w.yFitArmed = true;
        w.forceRedraw = true;
    }
    // Cleared so that no old rectangle remains if beginPlot declines to draw.
    w.plotRect = {};
    if (w.unlockYRequest) {
        w.unlockYRequest = false;
        w.yLocked = 0;
        w.yFitArmed = true;
        w.forceRedraw = true;
    }
}

}  // namespace

// Returns the number of lines and logic rows drawn, or 0 when there is nothing to draw or
// beginPlot returns false.
int drawWaveWidget(WaveWidget& w, const dsp::ChannelStore& store, const dsp::RunContext& run, WidgetGroup* group,
                   const ToolbarContext& c) {
    // Reset ahead of the early returns, so a panel that draws nothing also reports nothing.
    w.linesDrawn = 0;
    w.tracesListed = 0;
    w.pointsPlotted = 0;
    w.bucketSize = 0;
    Frame f;
    f.rate = run.sampleRate;
    // The rate divides from here on, so zero, negative and NaN rates stop here.
    if (!run.configured || !(f.rate > 0) || (store.traceCount() == 0 && !store.digitalTrace())) {
        ImGui::TextDisabled("%s", tr("尚未应用有效配置，或当前布局里既没有模拟通道也没有数字段。"));
        return 0;
    }
    WaveWidget& owner = widthOwner(w, group);
    owner.windowSeconds = clampWindowSeconds(owner.windowSeconds, c.maxWindowSeconds);
    // At least one sample period: at 10 Hz a width of 0.05 s becomes 0.1 s.
    const double span = std::max(owner.windowSeconds, 1.0 / f.rate);
    const dsp::ChannelTrace* first = store.trace(0);
    f.newest = first ? first->samplesWritten() : 0;
    // An apply or a start emptied the store: points fetched from what it held are not shown again.
    if (f.newest < w.storeSeen) {
        w.forceRedraw = true;
        // A snapshot made before the store was emptied stays in use but is flagged, and the plot
        // then carries a note saying so.
        w.snapshotOutlivedStore = w.snapshotOutlivedStore || w.snapshotTaken;
    }
    w.storeSeen = f.newest;
    f.origin = w.timeOrigin;
    const bool lanes = !w.digitalRows.empty() && store.digitalTrace();
    const float gutter = lanes ? sharedGutter(w) : -1.0f;  // from the last frame's plot

    takeRequests(w);
    f.following = w.followLatest;
    // Computed even when not following, because it also serves a widget that has no visible range
    // stored yet.
    const TimeRange followed = followRange(span, f.rate, f.newest, f.origin, c.anchored, c.anchorSeconds);
    f.view =
        f.following || TimeRange{w.visibleT0, w.visibleT1}.empty() ? followed : TimeRange{w.visibleT0, w.visibleT1};

    const ImGuiStyle& style = ImGui::GetStyle();
    const LaneHeights heights =
        laneHeights(w.allottedHeight, ImGui::GetContentRegionAvail().y, lanes ? w.digitalRows.size() : 0,
                    ImGui::GetTextLineHeight(), style.ItemSpacing.y, w.laneShare);
    w.plotHeightPx = heights.plot;
    w.lanesHeightPx = heights.lanes;

    // While unlocked, Y follows the data until the user pans or zooms it.
    if (!w.yLocked && w.yFitArmed) plot::setNextAxisToFit(plot::Axis_Y);
    // By Dear ImGui's label rule the ID comes from the part after ###, so a changed title leaves
    // it alone.
    const std::string label = w.title + "###" + w.id;
    if (!plot::beginPlot(label.c_str(), ImVec2(-1, heights.plot), plot::PlotFlags_NoTitle)) return 0;
    plot::setupAxes(nullptr, nullptr);
    // Leaving follow mode keeps the last followed range: imposed once more on the first frozen frame.
    plot::setupAxisLimits(plot::Axis_X, f.view.lo, f.view.hi,
                          f.following || w.followedLastFrame ? plot::Cond_Always : plot::Cond_Once);
    // Imposed every frame, so that panning or zooming cannot move a locked Y axis.
    if (w.yLocked) plot::setupAxisLimits(plot::Axis_Y, w.yMin, w.yMax, plot::Cond_Always);
    if (gutter >= 0) plot::setupLeftGutter(gutter);
    plot::setupFinish();
    const ImVec2 pos = plot::plotPos(), size = plot::plotSize();
    w.plotRect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    w.inMainViewport = true;  // Dear ImGui 1.86 draws everything in the main viewport
    f.width = std::max(16.0f, size.x);
    // A manual change of Y ends the automatic fit until a reset or an unlock arms it again.
    if (plot::axisChangedByUser(plot::Axis_Y)) w.yFitArmed = false;

    // Without follow the plot's own limits decide, since the user may just have panned or zoomed.
    // Taking them before the range is computed makes this frame fetch what it shows.
    if (!f.following) {
        const plot::PlotRange x = plot::plotLimits().x;
        if (x.max > x.min) f.view = {x.min, x.max};
    }
    cursorsBeforeData(w, f.view.lo, f.view.hi, f.following);
    // A still view zooms itself; the width is for following.
    const float wheel = ImGui::GetIO().MouseWheel;
    if (f.following && plot::isPlotHovered() && wheel != 0) {
        // The view of this frame is already fixed; the new width is used from the next frame on.
        owner.windowSeconds = wheelWindowSeconds(owner.windowSeconds, wheel, c.maxWindowSeconds);
        owner.forceRedraw = true;
        w.forceRedraw = true;
    }
    // Needs the final view. The snapshot decision comes next because its first frame without
    // follow copies exactly this range.
    f.range = viewSamples(f.view.lo, f.view.hi, f.origin, f.rate);
    f.fromSnapshot = updateSnapshot(w, f.following, f.range, f.view.lo, f.view.hi);
    // Made once per snapshot, when the rows first need it.
    if (f.fromSnapshot && lanes && !w.digitalSnapshot) buildDigitalSnapshot(w, store);

    const double now = ImGui::GetTime();
    const bool moved = f.range.first != w.fetchFirst || f.range.end != w.fetchEnd;
    // Covers samples that arrive while the range stays put, as with an anchored view, and waits
    // for nextRefetchTime. A moved range or a forced redraw does not wait.
    const bool arrived =
        f.following && !w.caches.empty() && w.caches[0].storeCount != f.newest && now >= w.nextRefetchTime;
    f.refetch = moved || w.forceRedraw || arrived;
    if (w.forceRedraw) w.caches.clear();  // nothing kept from earlier fetches
    if (f.refetch) {
        w.fetchFirst = f.range.first;
        w.fetchEnd = f.range.end;
        w.nextRefetchTime = now + 1.0 / std::max(w.refreshHz, 1.0);
    }

    YStats y;
    drawTraces(w, store, f, y);
    // Cleared only after the traces were fetched; a lock applied further down sets it again for
    // the next frame.
    if (f.refetch) w.forceRedraw = false;
    // Used by waveOffsetStep while Y is not locked.
    w.dataYSpan = y.any() ? y.max - y.min : 0.0;
    // Progress marks belong to the live stream and have no meaning on frozen copies.
    if (!f.fromSnapshot) drawAnalysisHeads(w, store, run, f);
    if (f.fromSnapshot && w.snapshotOutlivedStore) {
        const plot::PlotRange x = plot::plotLimits().x, yr = plot::plotLimits().y;
        plot::annotation(x.min + 0.02 * (x.max - x.min), yr.max, col(Role::Warning), ImVec2(0, 8), true,
                         tr("快照：应用配置之前的数据"));
    }
    drawPowerEvents(w, c, f);

    // drawTraces has applied it to the hidden flags by now. Left set, it would override legend
    // clicks in later frames.
    w.visibilityRequest = 0;
    w.sampleRate = f.rate;
    // The next frame starts from this range when it is not following.
    w.visibleT0 = f.view.lo;
    w.visibleT1 = f.view.hi;
    if (plot::isPlotHovered()) {
        const bool arrows = canvasKeyPressed(CanvasKey::Left) || canvasKeyPressed(CanvasKey::Right);
        // Raises the same request as the unlock button; takeRequests acts on it in the next frame.
        if (canvasKeyPressed(CanvasKey::F) && !arrows && !textFieldTakesKeys()) w.unlockYRequest = true;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) w.unlockYRequest = true;
    }
    drawCursors(w, f);

    if (c.anchored && !c.still && f.following && !w.cursorDragging && plot::isPlotHovered() &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        const double range = f.view.hi - f.view.lo;
        // The content follows the pointer: dragging right by 80 of 800 px over a 2 s view lowers
        // panOffset by 0.2 s.
        if (size.x > 0 && range > 0) w.panOffset += -(ImGui::GetIO().MouseDelta.x / size.x) * range;
    }
    // Placed after drawTraces because it needs the Y range of this frame. Without finite data the
    // request is dropped and Y stays unlocked or keeps its old limits.
    if (w.fitLockYRequest) {
        w.fitLockYRequest = false;
        double lo = 0, hi = 0;
        if (fitLockLimits(y.any(), y.min, y.max, lo, hi)) {
            w.yMin = lo;
            w.yMax = hi;
            w.yLocked = 1;
            w.forceRedraw = true;
        }
    }
    const plot::PlotRange yr = plot::plotLimits().y;
    // Kept for sharedGutter, which sizes the next frame's gutter from these limits; they must be
    // read before endPlot.
    w.viewYMin = yr.min;
    w.viewYMax = yr.max;
    plot::endPlot();
    w.followedLastFrame = f.following;

    if (lanes) {
        splitBar(w, heights);
        // The pane gets the plot's own time range, width and gutter, so that an edge in a logic
        // row lines up with the same instant in the curves above.
        LogicPaneView pane;
        pane.t0 = f.view.lo;
        pane.t1 = f.view.hi;
        pane.first = f.range.first;
        pane.end = f.range.end;
        pane.rate = f.rate;
        pane.origin = f.origin;
        pane.useSnapshot = f.fromSnapshot;
        pane.widthPx = f.width;
        pane.heightPx = heights.lanes;
        pane.gutterPx = gutter;
        drawDigitalPane(w, store, run, pane);
    } else {
        // Cleared so that figures from a time when rows were shown do not linger.
        w.logicRowsDrawn = 0;
        w.edgesNotDrawn = 0;
        w.logicRect = {};
    }
    return int(w.linesDrawn + w.logicRowsDrawn);
}

}  // namespace gui
