// The whole-run contour: the index section of the sidebar and each canvas's strip with its plot.
#include <imgui.h>

#include <algorithm>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/BindPopup.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/canvas/ViewRequests.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemRealtime.h"

namespace {

// 16 MiB. The log line written when a build starts has its own literal 16, so change both
// together.
constexpr uint64_t kIndexBudget = 0x1000000;
// Must not exceed the length of `buckets_` in the header, also 1200, since query fills that array.
constexpr uint32_t kColumns = 1200;
constexpr uint32_t kMaxDigitalBits = 64;

// Returns left, top, right and bottom, unlike TabItemRealtime::lastItemRect, which returns a
// corner with width and height. The canvas records use this form.
gui::Rect4 lastItem() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

// Analog and digital channels share one 16-bit id. The `kDigitalId` flag tells them apart, and the
// lower 15 bits then hold the number of the digital bit.
std::string contourLabel(uint16_t id, const dsp::RunContext& context) {
    const bool analog = (id & dsp::AggregateIndex::kDigitalId) == 0;
    return gui::chanLabel(analog, analog ? id : uint32_t(id & 0x7FFF), context);
}

// A wrap position of 0 wraps at the window's right edge. The text goes through "%s" so that a
// percent sign in it is not read as a format.
void greyLine(const std::string& text) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", text.c_str());
    ImGui::PopTextWrapPos();
}

}  // namespace

// Takes the plain bit number, without the digital flag of the index ids. The reason for a refusal
// is dropped; the caller learns only whether the binding was accepted.
bool TabItemRealtime::contourBindBit(uint16_t bit, bool bind) {
    std::string ignored;
    return gui::setBinding(contourPanel, {false, bit, std::to_string(bit)}, bind, ignored);
}

// Everything above the collapsing header runs even when the section is folded: setting up the
// panel, choosing the first channels, and starting or stopping the build. Moving any of it below
// the header would tie the index to whether the section is open. A change made in the widgets
// further down is picked up by the next frame's reconcileContour.
void TabItemRealtime::drawContourIndexControls(SourceState& source, const dsp::RunContext& context) {
    // The empty id marks a panel that has not been set up, so this happens once. The id also
    // scopes the channel popup below.
    if (contourPanel.id.empty()) {
        contourPanel.id = "contour_bar";
        contourPanel.title = "整段轮廓";
        contourPanel.kind = gui::PanelKind::Plot;
    }
    const uint32_t raw = context.layout.analogChannels;
    const uint32_t bits = std::min(context.layout.digitalBits, kMaxDigitalBits);
    // The first choice is copied from the canvases, once the index is switched on and only if
    // nothing is ticked yet. After that `contourSeeded` keeps the list independent: unticking
    // every channel does not bring the seeds back.
    if (!contourSeeded && source.indexEnabled && contourPanel.wave.traces.empty()) {
        std::vector<uint16_t> seeds;
        for (const gui::WaveCanvas& canvas : host_.canvases)
            for (const gui::Panel& panel : canvas.panels)
                if (panel.kind == gui::PanelKind::Plot)
                    for (uint16_t id : gui::analogChannelsOf(panel.wave.traces, raw)) seeds.push_back(id);
        // std::unique removes only neighbouring duplicates, so the list has to be sorted first: 3,
        // 1, 3 becomes 1, 3. The same channel is often drawn in several panels.
        std::sort(seeds.begin(), seeds.end());
        seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
        std::string ignored;
        for (uint16_t id : seeds) gui::setBinding(contourPanel, {true, id, gui::chanLabel(true, id, context)}, true, ignored);
        // Set even when no channel was found, so the canvases are looked through for seeds only
        // once.
        contourSeeded = true;
    }
    const std::vector<uint16_t> ids = gui::contourChannelIds(contourPanel.wave, raw, bits);
    // Compares what is wanted, the switch and the ticked ids, with what the source last indexed,
    // and answers with at most one action for this frame. `contourOn` carries the switch's state
    // over to the next call.
    const gui::ContourStep step = gui::reconcileContour(source.indexEnabled, contourOn, contourStarted.empty(),
                                                        source.reindexPending, ids, source.indexChannels);
    contourOn = step.switchedOn;
    // Has to come before the start below, which fills the list again.
    if (step.clearStarted) contourStarted.clear();
    if (step.action == gui::ContourAction::Stop) source.stopIndex();
    if (step.action == gui::ContourAction::Start) {
        std::string error;
        source.startIndex(kIndexBudget, ids, error);
        // Taken from the source rather than from `ids`, so the strips offer the channels the
        // source lists. The slots are positions in this list, so each canvas goes back to the
        // first entry.
        contourStarted = source.indexChannels;
        for (gui::WaveCanvas& canvas : host_.canvases) canvas.contourSlot = 0;
        if (!error.empty())
            OperationLog::Instance().AddF(LogLevel::Fail, "建索引失败：%s", error.c_str());
        else
            OperationLog::Instance().AddF(LogLevel::Info, "开始后台建索引：%zu 个通道，预算 %llu MB", ids.size(),
                                          16ull);
    }

    if (!ImGui::CollapsingHeader(gui::trLabel("轮廓索引###显示_整段轮廓").c_str())) return;
    ImGui::Checkbox(gui::tr("后台建索引"), &source.indexEnabled);
    ImGui::SameLine();
    ImGui::PushID(contourPanel.id.c_str());
    // ImGui derives a popup's id from the current ID stack. Opening and drawing must therefore
    // both stay between PushID and PopID, or the popup would not be found.
    if (ImGui::SmallButton(gui::tr("通道…"))) ImGui::OpenPopup("##binds");
    gui::itemTooltip(gui::tr("此处选择轮廓索引要建立哪些通道，与画布上绘制哪些通道相互独立。\n"
                             "画布上修改绑定不影响此列表；此列表变化会重新扫描一次索引，进度条会重新运行。\n"
                             "派生通道无法建立索引：文件中只保存原始字节，勾选后会被移除并给出提示。\n"
                             "数字位可以建立索引：每个数据桶记录两项状态，max=1 表示该格曾经出现 1，min=1 表示该格始终为 1。"
                             "因此平时为 0、仅在故障时翻为 1 的通道，在缩略图中会表现为故障格凸起。\n"
                             "索引预算由所有索引通道共享：多勾选一路，整条轮廓（包括模拟通道）的数据桶都会变粗。"
                             "因此初始勾选只包含模拟通道，数字位需手动勾选。"));
    gui::drawBindPopup(contourPanel, host_, source.source.store, context, true);
    ImGui::PopID();
    if (!source.indexEnabled) return;
    if (!source.indexNotice.empty()) greyLine(source.indexNotice);
    const dsp::AggregateIndex& index = source.aggregate;
    if (index.channelCount > 0) {
        // Progress is kept in thousandths and read atomically, since the build runs in the
        // background. The empty overlay text keeps ImGui from printing its own percentage.
        ImGui::ProgressBar(float(index.permille.load()) / 1000.0f, ImVec2(-1, 0), "");
        const double r = std::max(context.sampleRate, 1.0);
        const double elapsed = index.elapsedMs.load();
        // A base bucket of 256 points at 20000 points per second gives 12.80 ms on the storage
        // side; the displayed width is worked out separately and can be coarser. Negative elapsed
        // times are shown as 0, because converting a negative double to an unsigned integer is
        // undefined.
        greyLine(korvessan::trFmt("每格约 %.1f ms（存储侧最小 %.2f ms）；已建 %llu / %llu，耗时 %llu ms",
                                  gui::contourDisplayBucketMs(index.points, index.baseBucket, r),
                                  double(index.baseBucket) * 1000.0 / r,
                                  (unsigned long long)index.coveredPoints.load(), (unsigned long long)index.points,
                                  (unsigned long long)(elapsed > 0 ? elapsed : 0)));
        gui::itemTooltip(gui::tr("提高细节只有一种方式：缩短这条轮廓显示的时间跨度，把近旁的区间交给画布承担。\n"
                                 "增大索引预算只会减小存储侧的桶宽，列数侧不变；预算输入项本版未开放。\n"
                                 "基准桶宽由索引预算反推：时间点 × 通道数 × 8 B ÷ 预算，向上取 2 的幂。\n"
                                 "因此同一文件中勾选更多通道，存储侧的桶也会随之变粗。"));
        // Three states: a running build offers cancelling, one that stopped early says how far it
        // got and stays usable up to there, and a finished one shows neither.
        if (source.indexJob.running.load()) {
            if (ImGui::SmallButton(gui::tr("取消建索引"))) source.stopIndex();
            ImGui::SameLine();
            ImGui::TextDisabled("%s", gui::tr("（取消后，已建立的部分仍可查看）"));
        } else if (!index.finished.load() && index.coveredPoints.load() > 0) {
            greyLine(korvessan::trFmt("已建至 %llu 个时间点；此前区间可查询",
                                      (unsigned long long)index.coveredPoints.load()));
        }
    }
    if (!source.lastError.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Warning));
        ImGui::TextWrapped("%s", source.lastError.c_str());
        ImGui::PopStyleColor();
    }
    greyLine(gui::tr("缩略图位于每个画布内的「整段轮廓」行中；每个画布各有一条，框可独立拖动。"));
}

void TabItemRealtime::drawCanvasContour(gui::WaveCanvas& canvas, SourceState& source, const dsp::RunContext& context,
                                        const gui::ToolbarContext& toolbar) {
    // All records are reset to -1 before any early return, so a strip that is folded or not
    // offered does not keep the positions of an earlier frame.
    canvas.contourHeaderRect = canvas.contourSeamRect = canvas.contourPlotRect = canvas.contourBoxPx = {-1, -1, -1,
                                                                                                         -1};
    canvas.contourAxis.fill(-1);
    canvas.contourHeightPx = -1;
    if (!toolbar.playback || !source.indexEnabled) return;
    const bool open = ImGui::CollapsingHeader(gui::trLabel("整段轮廓###画布_整段轮廓").c_str());
    canvas.contourHeaderRect = lastItem();
    if (!open) return;
    if (contourStarted.empty()) {
        greyLine(gui::tr("索引中尚无通道：在左侧「轮廓索引」中点击「通道…」勾选几路。"));
        return;
    }
    // A new build can leave fewer channels than before, so a slot out of range falls back to the
    // first. The check must come before the slot is used as an index just below.
    if (canvas.contourSlot < 0 || size_t(canvas.contourSlot) >= contourStarted.size()) canvas.contourSlot = 0;
    const std::string preview = contourLabel(contourStarted[size_t(canvas.contourSlot)], context);
    // The selectable has a fixed hidden label and the visible text is drawn beside it. With PushID
    // per row, two channels with the same label still get different ids.
    if (ImGui::BeginCombo(gui::trLabel("轮廓通道##contour_channel").c_str(), preview.c_str())) {
        for (size_t i = 0; i < contourStarted.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable("##contour_choice", int(i) == canvas.contourSlot)) canvas.contourSlot = int(i);
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted(contourLabel(contourStarted[i], context).c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Works out the strip's height from the room left in the canvas and the stored share. The seam
    // below uses the same result, so its share refers to the heights actually drawn.
    const gui::ContourHeight height =
        gui::contourHeight(ImGui::GetContentRegionAvail().y, canvas.contourShare);
    canvas.contourHeightPx = height.strip;
    drawContourPlot(canvas, source, context, toolbar, height.strip);

    ImGui::PushID("contour_seam");
    ImGui::InvisibleButton("##split", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), gui::kContourMarginPx));
    const ImGuiCol shade = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                           : ImGui::IsItemHovered() ? ImGuiCol_Button
                                                    : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(shade));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    gui::itemTooltip(korvessan::trFmt("拖动可调整两块区域的高度（当前整段轮廓占本画布的 %.0f%%）。\n"
                                      "分隔线即分界：向下拖动扩大上方轮廓，向上拖动扩大下方面板。\n"
                                      "两端均有下限：轮廓至少 %.0f px，否则凸起难以辨认；面板至少约 %.0f px，避免主视图被完全挤占。\n"
                                      "该比例会写入布局文件，且按画布单独保存，不影响其他画布。",
                                      double(height.strip) * 100.0 / double(height.room), double(gui::kContourMinPx),
                                      double(gui::kContourPanelsPx))
                         .c_str());
    // The drag is stored as a share rather than in pixels, so the division carries over when the
    // window is resized. The plot above is already drawn, so the new height shows in the next
    // frame.
    const float dy = ImGui::GetIO().MouseDelta.y;
    if (ImGui::IsItemActive() && dy != 0)
        canvas.contourShare = gui::contourSeamShare(height.strip, height.room, dy);
    canvas.contourSeamRect = lastItem();
    ImGui::PopID();
}

// Draws the envelope of one channel over the whole run with two boxes on it, the loaded segment
// and the canvas's view. Each reason for having nothing to draw gets its own grey line. Moving the
// view only writes `viewPos` and counts up `viewPosChanges`; no data is loaded here.
void TabItemRealtime::drawContourPlot(gui::WaveCanvas& canvas, SourceState& source, const dsp::RunContext& context,
                                      const gui::ToolbarContext& toolbar, float height) {
    const dsp::AggregateIndex& index = source.aggregate;
    if (index.channelCount == 0) {
        greyLine(gui::tr("索引未就绪（勾选「后台建索引」后开始建立）。"));
        return;
    }
    // drawCanvasContour has already corrected the slot, but this method is public and can be
    // called without it.
    if (contourStarted.empty() || canvas.contourSlot < 0 || size_t(canvas.contourSlot) >= contourStarted.size()) {
        greyLine(gui::tr("没有可用作轮廓的通道。"));
        return;
    }
    const uint16_t id = contourStarted[size_t(canvas.contourSlot)];
    if (index.slot_of(id) == dsp::AggregateIndex::kNoSlot) {
        greyLine(korvessan::trFmt("通道「%s」不在当前索引中；在「通道…」中重新勾选会重新扫描索引。",
                                  contourLabel(id, context).c_str()));
        return;
    }
    // The run's length in time points. The ratio is widened to 64 bits so that the product of a
    // long run does not overflow.
    const uint64_t points = source.source.index.runFrames * uint64_t(context.layout.oversampleRatio);
    // The columns change only with the channel, the run or what is built: query again only then.
    const QueryKey wanted{id, source.source.index.currentRun, index.coveredPoints.load(), index.baseBucket,
                       source.fileGeneration};
    if (!(wanted == lastQuery_)) {
        lastQuery_ = wanted;
        queried_ = index.query(id, 0, points, kColumns, buckets_.data(), uint32_t(buckets_.size()));
        gui::contourSeries(buckets_.data(), queried_, context.sampleRate, contourSeries_);
    }
    const uint32_t n = queried_;
    if (n == 0) {
        greyLine(korvessan::trFmt("索引尚未覆盖该区间（已建 %llu 个时间点）。",
                                  (unsigned long long)index.coveredPoints.load()));
        return;
    }

    const double K = source.fileSeconds();
    // `loadedFirst` counts frames, so the frame rate turns it into seconds, not the sample rate. A
    // rate below 1 is raised to 1 to keep the division defined.
    const double Ls = double(source.loadedFirst) / std::max(context.frameRate, 1.0);
    const double Le = Ls + source.segmentSeconds();
    double lo = 0, hi = 0;
    bool any = false;
    // The view box spans everything the canvas's plot panels show: 2 to 4 s in one and 3 to 7 s in
    // another give 2 to 7 s. Panels with an empty range are skipped, and `any` keeps the initial
    // zeros from pulling the start to 0.
    for (const gui::Panel& panel : canvas.panels) {
        if (panel.kind != gui::PanelKind::Plot || !(panel.wave.visibleT0 < panel.wave.visibleT1)) continue;
        lo = any ? std::min(lo, panel.wave.visibleT0) : panel.wave.visibleT0;
        hi = any ? std::max(hi, panel.wave.visibleT1) : panel.wave.visibleT1;
        any = true;
    }
    // With no visible range yet, the box is centred on the view position: position 10 with a
    // needed span of 4 gives 8 to 12 s. Without a needed span it is 1 s wide.
    if (!any) {
        const double span = canvas.neededSpan > 0 ? canvas.neededSpan : 1.0;
        lo = canvas.viewPos - span / 2;
        hi = canvas.viewPos + span / 2;
    }
    const double w = hi - lo;
    // During a drag the box follows the mouse, while the panels keep showing the old range until
    // the button is released.
    const double B = canvas.contourDragging ? canvas.contourDragStart : lo;

    using namespace gui::plot;
    if (!beginPlot("##contour_plot", ImVec2(-1, height),
                   PlotFlags_NoLegend | PlotFlags_NoMouseText | PlotFlags_NoMenus | PlotFlags_NoBoxSelect | PlotFlags_NoTitle))
        return;
    setupAxis(Axis_X, nullptr, AxisFlags_Lock | AxisFlags_NoHighlight);
    setupAxis(Axis_Y, nullptr, AxisFlags_NoHighlight);
    // Forced every frame, so the horizontal axis always spans the whole run. The tiny minimum
    // keeps the axis from having no width when the run's length is 0.
    setupAxisLimits(Axis_X, 0, std::max(K, 1e-9), Cond_Always);
    const uint64_t key = gui::contourFitKey(id, source.source.index.currentRun, canvas.contourSlot,
                                            index.finished.load());
    // The vertical range is fitted only when the key changes, that is on another channel, run or
    // slot, or once the index is finished. In between, the user's own vertical zoom is left alone;
    // fitting every frame would undo it at once.
    if (canvas.contourFitKey < 0 || uint64_t(canvas.contourFitKey) != key) {
        double lo = 0, hi = 0;
        gui::contourFitLimits(contourSeries_.ymin, contourSeries_.ymax, lo, hi);
        setupAxisLimits(Axis_Y, lo, hi, Cond_Always);
        // The top bit is cleared so that the stored value stays non-negative, because a negative
        // one means that nothing has been fitted yet.
        canvas.contourFitKey = int64_t(key & 0x7FFFFFFFFFFFFFFFull);
    }
    const PlotLimits limits = plotLimits();
    const double y0 = limits.y.min, y1 = limits.y.max;
    plotShaded("包络", contourSeries_.times.data(), contourSeries_.lower.data(), contourSeries_.upper.data(), int(n));
    const ImVec2 area = plotSize();
    auto outline = [&](const char* label, double a, double b, float inset) {
        const gui::ContourOutline o =
            gui::contourOutline(a, b, limits.x.min, limits.x.max, y0, y1, area.x, area.y, inset);
        // Five points, with the first repeated at the end, close the rectangle as a single line.
        boxX_ = {o.x0, o.x0, o.x1, o.x1, o.x0};
        boxY_ = {o.y0, o.y1, o.y1, o.y0, o.y0};
        plotLine(label, boxX_.data(), boxY_.data(), 5);
    };
    // The two boxes have different insets so that both remain visible when the view covers exactly
    // the loaded segment. The view is drawn second and lies on top.
    outline("已载入", Ls, Le, gui::kContourLoadedInsetPx);
    outline("在看", B, B + w, gui::kContourViewInsetPx);

    const double x = plotMousePos().x;
    const bool hovered = isPlotHovered();
    const bool frozen = toolbar.still;
    if (hovered && !frozen && !canvas.contourDragging && x >= B && x <= B + w) {
        // GLFW 3.3 has no four-way cursor; the back end shows the arrow for it.
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            canvas.contourDragging = true;
            // Remembers where inside the box it was gripped: a click at 11 s in a box starting at
            // 10 s stores 1 s. Without it the box would jump to the pointer when the drag begins.
            canvas.contourGrab = x - B;
            canvas.contourDragStart = B;
        }
    } else if (hovered && !frozen && !canvas.contourDragging && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // A click outside the box passes half the width as the grip, which asks for a box centred
        // on the click. Unlike a drag, this moves the view at once.
        const double left = gui::contourBoxLeft(x, w / 2, K, w);
        const double centre = gui::contourViewCentre(left, w, canvas.neededSpan > 0 ? canvas.neededSpan : w, K);
        canvas.viewPos = centre;
        ++canvas.viewPosChanges;
        OperationLog::Instance().AddF(LogLevel::Info, "画布「%s」从轮廓图跳转：中心 %.3f s", canvas.title.c_str(),
                                      left + w / 2);
    }
    // Does not ask whether the plot is hovered, so a drag continues when the pointer leaves it and
    // ends only when the button is up.
    if (canvas.contourDragging) {
        canvas.contourDragStart = gui::contourBoxLeft(x, canvas.contourGrab, K, w);
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            canvas.contourDragging = false;
            const double left = canvas.contourDragStart;
            // Only a release that really moved the box changes the view. A plain click inside it
            // therefore neither counts as a change of position nor writes a log line.
            if (gui::contourDragMoves(left, lo)) {
                canvas.viewPos = gui::contourViewCentre(left, w, canvas.neededSpan > 0 ? canvas.neededSpan : w, K);
                ++canvas.viewPosChanges;
                OperationLog::Instance().AddF(LogLevel::Info, "画布「%s」拖动轮廓方框：中心 %.3f s（框宽 %.3f s）",
                                              canvas.title.c_str(), left + w / 2, w);
            }
        }
    }
    const ImVec2 p = plotPos(), s = plotSize();
    canvas.contourPlotRect = {p.x, p.y, p.x + s.x, p.y + s.y};
    // Horizontal pixel positions only: the view box's left and right edges, then the start and the
    // end of the run. These conversions refer to the open plot, so they must come before endPlot.
    canvas.contourBoxPx = {plotToPixels(B, y1).x, plotToPixels(B + w, y0).x, plotToPixels(0, y0).x,
                           plotToPixels(K, y0).x};
    // The limits of both axes, followed by the pixel rows of the upper and lower vertical limit.
    // Together they let a pixel position be turned back into a plot value.
    canvas.contourAxis = {float(limits.x.min), float(limits.x.max), float(y0), float(y1), plotToPixels(0, y1).y,
                          plotToPixels(0, y0).y};
    if (hovered)
        ImGui::SetTooltip("%s", gui::tr("粗框：本画布当前查看的区间。水平拖动可改变查看位置，松开鼠标后才会读取数据。\n"
                                        "在框外空白处单击，画布跳转到该位置。其他画布各有自己的框，互不影响。\n"
                                        "细框：内存中已载入的区间。一个数据源只能装下一段，该范围为只读。\n"
                                        "此处滚轮与拖动只调整 Y 轴，X 轴固定为整段；缩放由画布内的面板负责。\n"
                                        "双击：恢复整段幅度；切换通道或段时也会自动恢复。"));
    endPlot();
    // An ordinary text line below the plot, so it comes after endPlot. It explains why dragging
    // and clicking do nothing while the canvas is still.
    if (frozen) greyLine(gui::tr("（本画布处于静止状态：框不能拖动或点击跳转。请先恢复）"));
}
