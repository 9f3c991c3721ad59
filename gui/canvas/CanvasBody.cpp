/*
 * Draws one canvas per frame: a header row, the position row during playback, then a scrolling
 * stack of panels with splitters and drop zones. The lead plot, the ranges and the height shares
 * are settled before the panel loop, and each header is drawn before its body because the body
 * gets what the header left. Removing a panel acts at once and has heights and lead taken anew,
 * while a move waits in `move` until the loop is over. A slider drag or pan lives in dragPos and
 * becomes viewPos only on release.
 */
#include "gui/canvas/CanvasBody.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/FormLayout.h"
#include "app/StatusSlot.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/BindPopup.h"
#include "gui/canvas/CanvasKeys.h"
#include "gui/canvas/CanvasRanges.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/FreezeControl.h"
#include "gui/canvas/PanelKindOps.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalDrag.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/canvas/StackLayout.h"

namespace gui {

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

constexpr float kTerminalMinBodyPx = 120;  // below it the data terminal shows its note instead

// Screen rectangle of the item submitted last, so it has to be read before another item is drawn.
Rect4 itemRect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

ImVec4 withAlpha(ImVec4 c, float alpha) {
    c.w = alpha;
    return c;
}

// The caller pops this one style variable again on each of its paths.
void pushSpacing() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4)); }

// Ends a drag and clamps its position: with a range of 2 to 8, a drag to 9.5 commits 8.
// viewPosChanges goes up even when the position comes out the same.
void commitPosition(WaveCanvas& canvas, double lo, double hi) {
    canvas.dragging = false;
    canvas.viewPos = canvas.dragPos < lo ? lo : std::min(canvas.dragPos, hi);
    ++canvas.viewPosChanges;
}

void newPanelMenu(uint64_t index, WaveCanvas& canvas, CanvasHost& host, const dsp::ChannelStore& store,
                  const dsp::RunContext& run) {
    if (!ImGui::BeginPopup("##new_panel")) return;
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + ImGui::GetWindowWidth(), pos.y + 2),
                                              ImGui::GetColorU32(withAlpha(col(Role::Accent), 0.9f)));
    uint32_t count = 0;
    const PanelKindInfo* kinds = panelKinds(count);
    const bool terminalTaken = hasDataTerminal(host);
    for (uint32_t k = 0; k < count; ++k) {
        // Only one data terminal can exist across the host's canvases, so its entry is greyed out
        // once there is one.
        const bool disabled = kinds[k].kind == PanelKind::DataTerminal && terminalTaken;
        ImGui::PushID(int(k));
        const bool chosen = ImGui::MenuItem(tr(kinds[k].label), nullptr, false, !disabled);
        itemTooltip(disabled ? tr("已经有一个数据终端了：它占着当前唯一的数据通道。") : tr(kinds[k].help));
        ImGui::PopID();
        if (!chosen) continue;
        std::string error;
        // This runs before drawCanvasBody takes the lead pointer and the height shares, so neither
        // is left over from the panel list as it was before the addition.
        if (createPanel(host, index, kinds[k].kind, store, error, &run))
            journal().AddF(LogLevel::Info, "画布「%s」加了一个面板「%s」", canvas.title.c_str(), kinds[k].label);
        else
            host.notice = error;
    }
    ImGui::EndPopup();
}

void headerRow(uint64_t index, WaveCanvas& canvas, CanvasHost& host, const dsp::ChannelStore& store,
               const dsp::RunContext& run, const ToolbarContext& c, bool editable) {
    pushSpacing();
    gateEditable(editable);
    // The press is tested against `editable` too, so the menu opens only when editing is allowed,
    // whatever the gate does to the button.
    if (ImGui::SmallButton(tr("＋控件")) && editable) ImGui::OpenPopup("##new_panel");
    ungateEditable(editable);
    canvas.addPanelButtonRect = itemRect();
    lockedTooltip(editable, tr("向本画布添加一个显示面板；菜单列出所有可用类型。"));
    newPanelMenu(index, canvas, host, store, run);
    ImGui::SameLine();
    ImGui::TextDisabled("%s",
                        korvessan::trFmt("面板 %zu/%zu", canvas.panels.size(), size_t(kMaxPanelsPerCanvas)).c_str());
    ImGui::SameLine();
    ImGui::Checkbox("##shared", &canvas.group.shared);
    itemTooltip(
        tr("本画布内的曲线面板共用同一个宽度值（一屏的时间宽度）。\n"
           "该值由第一个未折叠的曲线面板持有，任意一个面板的「一屏」修改的都是该值。\n"
           "勾选后，上下对齐的两栏中相同像素高度对应相同时间跨度；\n"
           "不勾选则各面板独立设置宽度（窄栏看细节，宽栏看整体）。\n"
           "位置不在此处设置：回放时中心由本画布上方的「位置」行决定，实时模式贴最新数据。\n"
           "其他画布不受影响；「同宽」仅在画布内生效。"));
    ImGui::SameLine(0, 2);
    ImGui::TextUnformatted(tr("同宽"));
    ImGui::SameLine();
    const bool reportEnabled = reportButtonEnabled(canvas, c);
    beginInert(!reportEnabled);
    const bool report = ImGui::Button(tr("生成报告")) && reportEnabled;
    endInert(!reportEnabled);
    canvas.reportButtonRect = itemRect();
    // A tooltip could lie over the rectangle handed to the snapshot, so none appears on the press
    // or while a capture is pending.
    if (!report && !canvas.capturePending)
        itemTooltip(c.still ? tr("把当前画布可见区域作为一张静态快照追加到报告中。")
                            : tr("请先暂停本画布或停止采集，再记录当前快照。"));
    if (report) {
        // The snapshot takes coordinates relative to the main viewport: a window at x 150 with the
        // viewport at 100 is passed as 50.
        const ImVec2 origin = ImGui::GetMainViewport()->Pos;
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        startCanvasSnapshot(host, canvas, store, run, pos.x - origin.x, pos.y - origin.y, pos.x + size.x - origin.x,
                            pos.y + size.y - origin.y);
    }
    ImGui::SameLine();
    // Button and key only ever set freezeToggle, so both in one frame still ask for a single
    // toggle.
    if (drawFreezeControl(c, tr("本画布内各面板分别创建快照，区间各自独立：\n要查看某一个面板的快照区间，请悬停该栏工具"
                                "条上的状态文字。")))
        canvas.freezeToggle = true;
    // Child windows count as well, so a click inside the panel stack gives this canvas the keys.
    canvas.focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    ImGui::PopStyleVar();

    // Leaving here is possible only because the style variable is already popped. Without focus,
    // or while a text field takes the keys, the shortcuts must not act.
    if (!canvas.focused || textFieldTakesKeys()) return;
    // With a single canvas there is no doubt about which one the keys reach, so the hint is left
    // out.
    if (host.canvases.size() > 1) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", tr("键"));
        itemTooltip(tr(
            "空格 = 静止 / 恢复跟随该画布，R = 恢复跟随。\n这两键只听最后点过的该画布：想静止别的画布，先点它一下。\n"
            "F 与 ←/→ 是「该面板」的，跟着鼠标走：指针指着哪张图就改哪张图。"));
    }
    if (freezeKeyToggles(canvas.frozen, altHeld(), canvasKeyPressed(CanvasKey::Space), canvasKeyPressed(CanvasKey::R)))
        canvas.freezeToggle = true;
}

void positionRow(WaveCanvas& canvas, const ToolbarContext& c) {
    double lo = 0, hi = 0;
    // lo and hi bound the centre of the view, not its left edge.
    positionRange(canvas.neededSpan, c.recordingSeconds, lo, hi);
    ImGui::PushID("canvas_anchor");
    pushSpacing();
    ImGui::TextUnformatted(tr("位置"));
    beginInert(c.still);
    // Taken before SameLine, so this is the width of the whole row. Above 260 the slider leaves
    // 120 pixels for the two buttons; otherwise it fills the line and the buttons are dropped.
    const float avail = ImGui::GetContentRegionAvail().x;
    // The range collapses to one point when the recording is no longer than the needed span. There
    // is nothing to slide then, so only the value is shown.
    if (hi > lo + 1e-9) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(avail > 260 ? ImGui::GetContentRegionAvail().x - 120 : -1);
        // During a drag the slider follows dragPos, while viewPos keeps its old value until the
        // release.
        double shown = canvas.dragging ? canvas.dragPos : canvas.viewPos;
        if (sliderDouble("##pos", &shown, lo, hi, "%.3f") && !c.still) {
            canvas.dragging = true;
            canvas.dragPos = shown;
        }
        // Committing clears `dragging`, so the mouse-release check at the end of drawCanvasBody
        // does not commit the same drag again.
        if (ImGui::IsItemDeactivatedAfterEdit() && canvas.dragging) commitPosition(canvas, lo, hi);
        canvas.posSliderRect = itemRect();
        itemTooltip(tr(
            "该滑块设置本画布各面板视图中心所在的时刻（秒），而非左沿。\n"
            "同一画布内：各面板中心相同，宽度各自独立（曲线面板看细节，频谱面板看整体）。\n"
            "其他画布各自独立，互不影响，因此两个画布可同时查看不同时间段。\n"
            "内存中的区间由各画布的请求共同分配：能容纳时所有画布都有数据；不能容纳时，最后操作的画布获得完整区间，\n"
            "其他画布超出的一侧显示空白（并在该行下方说明，并非数据丢失）。\n"
            "松开鼠标后才读取数据：读取在界面线程同步进行，逐帧读取会阻塞界面。"));
        if (avail > 260) {
            ImGui::SameLine();
            if (ImGui::SmallButton(tr("开头")) && !c.still) {
                // A jump needs no drag: it writes viewPos directly and must raise viewPosChanges
                // itself.
                canvas.viewPos = lo;
                ++canvas.viewPosChanges;
            }
            itemTooltip(korvessan::trFmt("本画布定位到该段起点（中心 %.3f s）。", lo).c_str());
            ImGui::SameLine();
            if (ImGui::SmallButton(tr("末尾")) && !c.still) {
                canvas.viewPos = hi;
                ++canvas.viewPosChanges;
            }
            itemTooltip(korvessan::trFmt("本画布定位到该段终点（中心 %.3f s）。", hi).c_str());
        }
    } else {
        ImGui::SameLine();
        ImGui::TextDisabled("%.3f", canvas.viewPos);
    }
    endInert(c.still);
    // The notes of the position come and go as canvases freeze and move: a row of their own keeps the
    // panels below where they are.
    StatusRow notes;
    if (c.still)
        notes.add(tr("（本画布处于静止状态：恢复跟随后才能移动位置；静止画面固定为按下时的区间）"),
                  ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const double w = canvas.neededSpan, l = c.recordingSeconds;
    // One frame period of slack: at 1 ms per frame over 10 s, a span of 10.0005 s gives no warning
    // and 10.002 s does. This case comes before the squeezed one because moving the position
    // cannot help it.
    if (w > c.framePeriodSeconds + l)
        notes.add(korvessan::trFmt(
                      "本画布最宽的栏需要 %.2f s，但当前段仅有 %.2f s，超出的部分没有数据（移动位置无法改变这一点；"
                      "请切换段或打开更长的录制）",
                      w, l),
                  col(Role::Warning));
    else if (canvas.squeezed)
        notes.add(korvessan::trFmt(
                      "内存中仅能容纳 %.2f s 的连续样本，而本画布所需的区间被画布「%s」挤占了一部分：超出的一侧显示空白"
                      "（向左移动位置或使各画布靠近即可显示；并非数据丢失）",
                      c.loadCapacitySeconds, c.crowdingCanvasTitle.c_str()),
                  col(Role::Warning));
    notes.draw("##position_notes");
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace

std::string panelSummary(const Panel& p, const dsp::RunContext& run) {
    switch (p.kind) {
        case PanelKind::Plot:
            return korvessan::trFmt("（%zu 路 · %zu 行）", p.wave.traces.size(), p.wave.digitalRows.size());
        // `spectro` may still be null, as panelBody creates it when the body is first drawn; such
        // a panel reads as unbound.
        case PanelKind::Spectro:
            return p.spectro && p.spectro->hasSignal ? "(" + chanLabel(true, p.spectro->signalChannel, run) + ")"
                                                     : tr("（未绑定信号）");
        case PanelKind::Measure:
            return korvessan::trFmt("（测量表 · %zu 路）", p.measure.rows.size());
        case PanelKind::DataTerminal:
            return tr("（数据收发）");
        case PanelKind::Trend:
            return tr("（时间趋势）");
        case PanelKind::Histogram:
            return tr("（直方图）");
        case PanelKind::XY:
            return tr("（XY 图）");
        case PanelKind::MeterRow:
            return tr("（仪表行）");
    }
    // Reached only by a kind value outside the cases above, which gets an empty summary.
    return {};
}

namespace {

// The first expanded plot panel, or null when there is none. The pointer leads into canvas.panels,
// so it is taken anew each frame and again after a removal.
WaveWidget* leadOf(WaveCanvas& canvas) {
    for (Panel& p : canvas.panels)
        if (!p.collapsed && p.kind == PanelKind::Plot) return &p.wave;
    return nullptr;
}

// The header row of one panel; false when the panel was removed (the caller goes on with the panel
// now at the same index).
bool panelHeader(uint64_t canvasIndex, uint64_t i, WaveCanvas& canvas, CanvasHost& host, const dsp::ChannelStore& store,
                 const dsp::RunContext& run, bool editable, int& move, const PanelFrame& frame) {
    Panel& panel = canvas.panels[i];
    pushSpacing();
    // The heights were shared out before this press, so the stack is divided by the new state only
    // from the next frame on.
    if (ImGui::SmallButton(panel.collapsed ? "▶" : "▼")) panel.collapsed = !panel.collapsed;
    panel.collapseButtonRect = itemRect();
    itemTooltip(panel.collapsed ? tr("展开本面板（折叠仅将高度让给其他面板，绑定与视图设置均保留）。")
                                : tr("折叠本面板，将高度让给同一画布中的其他面板。"));
    ImGui::SameLine();
    const bool first = i == 0, last = i + 1 == canvas.panels.size();
    beginInert(first);
    // `move` packs index and direction as 2 * i for up and 2 * i + 1 for down. Panel 3 going down
    // is 7, read back as 7 / 2 = 3 with remainder 1.
    if (ImGui::SmallButton("↑") && !first) move = int(2 * i);
    endInert(first);
    panel.upButtonRect = itemRect();
    itemTooltip(tr("把本面板与上一个面板交换。绑定、权重与视图设置跟着本面板走。"));
    ImGui::SameLine();
    beginInert(last);
    if (ImGui::SmallButton("↓") && !last) move = int(2 * i + 1);
    endInert(last);
    panel.downButtonRect = itemRect();
    itemTooltip(tr("把本面板与下一个面板交换。绑定、权重与视图设置跟着本面板走。"));
    ImGui::SameLine();
    // The title comes from layouts: drawn as text, after an accent bar.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The bar covers x + 1 to x + 4 and the title starts at x + 6, so the two do not touch.
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x - 5 + 6, at.y + 2), ImVec2(at.x - 2 + 6, at.y + h - 2),
                                              ImGui::GetColorU32(withAlpha(col(Role::Accent), 0.9f)));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 6, at.y));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(trData(panel.title.c_str()));
    ImGui::SameLine();
    ImGui::TextDisabled("%s", panelSummary(panel, run).c_str());
    // Cleared first, so a panel without the channel button does not keep an old rectangle.
    panel.bindButtonRect = {};
    if (panel.kind == PanelKind::Plot) {
        ImGui::SameLine();
        // This button is not gated: the list can be opened for reading while locked, and the popup
        // locks its own boxes.
        if (ImGui::SmallButton(tr("通道…"))) ImGui::OpenPopup("##binds");
        panel.bindButtonRect = itemRect();
        lockedTooltip(editable, tr("勾选本面板要显示的信号（模拟通道绘制曲线，数字位绘制逻辑行）。\n"
                                   "也可从左侧「信号列表」拖入；两种方式修改的是同一份绑定。"));
    } else if (const auto bind = panelKindOps(panel.kind).bind) {
        ImGui::SameLine();
        bind(panel, frame);
    }
    ImGui::SameLine();
    gateEditable(editable);
    const bool remove = ImGui::SmallButton("×") && editable;
    ungateEditable(editable);
    panel.removeButtonRect = itemRect();
    lockedTooltip(editable, tr("删除本面板（仅删除此栏，画布与其他面板不受影响）。\n正在采集或录波时无法删除。"));
    if (panel.kind == PanelKind::Plot) drawBindPopup(panel, host, store, run, editable);
    ImGui::PopStyleVar();
    if (!remove) return true;
    // Copied because the panel, and its title with it, is gone by the time the log line is
    // written.
    const std::string title = panel.title;
    // The panel has to be told while it still exists. If removePanel then refuses, the function
    // returns true and the panel is drawn as usual.
    if (frame.toolbar) panelLeaving(panel, *frame.toolbar);
    if (!removePanel(host, canvasIndex, i)) return true;
    journal().AddF(LogLevel::Info, "已删掉面板「%s」", title.c_str());
    return false;
}

// The body of one expanded panel through its kind's operations.
void panelBody(Panel& panel, WaveCanvas& canvas, const PanelFrame& frame, float h, double lo, double hi) {
    const PanelKindOps& ops = panelKindOps(panel.kind);
    // Created on first use. The plot id takes the number from the panel's id, so "panel_12" gives
    // "spec_12"; an id without that prefix is used whole.
    if (panel.kind == PanelKind::Spectro && !panel.spectro) {
        panel.spectro = std::make_unique<SpectroPanel>();
        const std::string number = panel.id.rfind("panel_", 0) == 0 ? panel.id.substr(6) : panel.id;
        panel.spectro->plotId = "spec_" + number;
    }
    // Set even when the body is too short right now, so the next height share-out can reserve the
    // room.
    if (panel.kind == PanelKind::DataTerminal) panel.minBodyPx = kTerminalMinBodyPx;
    if (panel.kind == PanelKind::DataTerminal && frame.bodyHeight < kTerminalMinBodyPx) {
        ImGui::TextDisabled("%s", tr("该面板太矮，数据终端放不下：请折叠其他面板或拖分隔条。"));
        return;
    }
    if (!ops.draw) {
        ImGui::TextDisabled("%s", tr("这一类面板还没有接入本版本。"));
        return;
    }
    if (ops.toolbar) ops.toolbar(panel, frame);
    if (panel.kind == PanelKind::DataTerminal) {
        // A child window of fixed height keeps the terminal's content clipped and scrolling inside
        // its own share.
        ImGui::BeginChild("##sa_body", ImVec2(0, frame.bodyHeight), false);
        ops.draw(panel, frame);
        ImGui::EndChild();
        return;
    }
    ops.draw(panel, frame);
    if (panel.kind != PanelKind::Plot) return;
    WaveWidget& wave = panel.wave;
    if (wave.panOffset != 0) {  // a pan during playback moves the canvas's position
        // A pan starts from the committed position and later ones add up: from 5 s, pans of 0.5
        // and 0.25 reach 5.75. viewPos stays at 5 until the mouse is released.
        if (!canvas.dragging) canvas.dragPos = canvas.viewPos;
        canvas.dragging = true;
        // std::clamp is undefined when its bounds are reversed, so the upper bound is never
        // allowed below lo.
        canvas.dragPos = std::clamp(canvas.dragPos + wave.panOffset, lo, std::max(lo, hi));
        // Used up here; left standing, the same pan would be added again on the next frame.
        wave.panOffset = 0;
        wave.forceRedraw = true;
    }
    // The note appears only if the panel is short and also has no visible time range.
    if (h < 60 && !(wave.visibleT1 > wave.visibleT0))
        ImGui::TextDisabled(
            "%s",
            korvessan::trFmt("本面板高度度不足，无法绘图（仅 %.0f px）：请折叠其他面板、拖动分隔条，或新建画布", h)
                .c_str());
}

// A drop target over `area`; a delivered signal goes to `apply`, whose notice is shown and logged.
template <typename Apply>
void signalDropArea(const ImRect& area, ImGuiID id, CanvasHost& host, const dsp::RunContext& run, Apply apply) {
    // EndDragDropTarget may be called only after a successful begin, so an empty area or one
    // without a drag over it leaves here.
    if (!(area.GetHeight() > 0) || !ImGui::BeginDragDropTargetCustom(area, id)) return;
    // Accepting before delivery returns the payload while it still hovers, which lets the outline
    // below be drawn; ImGui's own rectangle is switched off in its favour.
    const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
        kSignalDragType, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    if (payload) {
        ImVec4 c = col(Role::Selection);
        c.w = 210.0f / 255.0f;
        ImGui::GetWindowDrawList()->AddRect(area.Min, area.Max, ImGui::GetColorU32(c), 0, 0, 2);
    }
    // True only on the frame of the drop, so a hovering signal binds nothing.
    if (payload && payload->IsDelivery()) {
        SignalOption option;
        const bool decoded = readSignalDrag(payload->Data, uint64_t(payload->DataSize), run, option);
        // A payload that cannot be decoded is passed on as null, and `apply` answers with a
        // sentence for it.
        host.notice = apply(decoded ? &option : nullptr);
        journal().AddF(LogLevel::Info, "拖拽绑定： %s", host.notice.c_str());
    }
    ImGui::EndDragDropTarget();
}

// The content region is relative to the window, so the window's position is added to get a screen
// coordinate.
float contentRight() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// The panel's drop zone: from its top to the cursor, which the body has taken to the panel's laid-out end.
void dropTarget(Panel& panel, CanvasHost& host, const dsp::RunContext& run, bool editable, const ImVec2& top) {
    if (!takesPanelDrops(panel)) return;
    const ImRect area(top, ImVec2(contentRight(), ImGui::GetCursorScreenPos().y));
    signalDropArea(area, ImGui::GetID(panel.id.c_str()), host, run,
                   [&](const SignalOption* option) { return applySignalDrop(panel, option, editable); });
}

// What the canvas shows below its panels (all of it without panels) takes drops as well.
void dropTargetBelowPanels(WaveCanvas& canvas, CanvasHost& host, const dsp::RunContext& run, bool editable) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // With no height left the area is empty, and signalDropArea turns it down.
    const ImRect area(top, ImVec2(contentRight(), top.y + std::max(0.0f, ImGui::GetContentRegionAvail().y)));
    signalDropArea(area, ImGui::GetID("##below_panels"), host, run,
                   [&](const SignalOption* option) { return applyDropBelowPanels(canvas, option, editable); });
}

// A body that drew less than its laid-out height (an unbound panel) is given the rest up to `end`, so
// that the next panel starts where the layout puts it and this panel's drop zone covers its share.
void fillDownTo(float end) {
    // Dummy adds the item spacing after itself, so that is taken off first: from 250 to an end of
    // 300 with spacing 4, a dummy of 46 lands the cursor on 300.
    const float rest = end - ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    if (rest > 0) ImGui::Dummy(ImVec2(1, rest));
}

// Heights for one state of the panel list: bodies[i] belongs to panels[i], so a removal makes the
// whole value stale.
struct StackHeights {
    float rowHeight = 0;
    StackLayout layout;
    std::vector<float> bodies;  // the layout's heights with every open panel within its limits
};

// The stack's share-out over `available` pixels: collapsed headers off the height, each panel's
// minimum and maximum (as its kind measured them) kept.
StackHeights stackHeights(const std::vector<Panel>& panels, float available) {
    StackHeights out;
    out.rowHeight = ImGui::GetFrameHeightWithSpacing();
    // 6 is the height of the splitter's button; the spacing ImGui puts after it makes up the rest
    // of the gap.
    const float gap = 6 + ImGui::GetStyle().ItemSpacing.y;
    const float space = stackShareSpace(panels, available, out.rowHeight);
    out.layout = layoutStack(panels, space, out.rowHeight, gap);
    // The kind's limits less its chrome rows, beside the header row.
    const auto body = [&](const Panel& p, float kindPx) {
        // With rows of 24, two chrome rows and a minimum of 120 this gives 24 + 120 - 48 = 96.
        // drawCanvasBody adds the 48 back and takes off the header; for a header of 24 the kind
        // gets its 120.
        return std::max(0.0f, out.rowHeight + kindPx - panelChromeRows(p) * out.rowHeight);
    };
    std::vector<float> minimums, maximums;
    for (const Panel& p : panels) {
        minimums.push_back(body(p, p.minBodyPx));
        // 0 means that the kind sets no maximum, so a real maximum is kept at 1 or more and cannot
        // be mistaken for it.
        maximums.push_back(p.maxBodyPx > 0 ? std::max(1.0f, body(p, p.maxBodyPx)) : 0.0f);
    }
    out.bodies = fitBodyLimits(panels, out.layout, minimums, maximums);
    return out;
}

// Drag bar that shifts height between two open panels by changing their weights; the new weights
// count from the next share-out.
void splitter(Panel& upper, Panel& lower, double totalWeight, float bodySpace) {
    const std::string scope = "split_" + upper.id + "_" + lower.id;
    ImGui::PushID(scope.c_str());
    // ImGui asserts on an invisible button of zero width, so a canvas squeezed to nothing still
    // gets one pixel.
    ImGui::InvisibleButton("##split", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 6));
    const ImGuiCol colour = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                            : ImGui::IsItemHovered() ? ImGuiCol_Button
                                                     : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(colour));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // This is the movement since the last frame only, so the weights change step by step through
    // the drag.
    const float dy = ImGui::GetIO().MouseDelta.y;
    if (ImGui::IsItemActive() && dy != 0) nudgeSplitWeights(upper, lower, totalWeight, bodySpace, 60, dy);
    ImGui::PopID();
}

}  // namespace

// Where the centre may lie so that the view stays inside the recording. A span of 4 s in 10 s
// gives 2 to 8; a span of 12 s gives 6 and 4, which cross, so both become the middle, 5.
void positionRange(double neededSpan, double recordingSeconds, double& lo, double& hi) {
    lo = neededSpan / 2;
    hi = recordingSeconds - neededSpan / 2;
    if (lo > hi) lo = hi = recordingSeconds / 2;
}

// Asked both for the zone over a panel and for the area below the stack, so the two refuse the
// same kinds.
bool takesPanelDrops(const Panel& panel) {
    return panel.kind != PanelKind::MeterRow && panel.kind != PanelKind::DataTerminal;
}

std::string applyDropBelowPanels(WaveCanvas& canvas, const SignalOption* option, bool editable) {
    if (canvas.panels.empty()) return tr("这个画布还没有面板：先点「＋控件」加一个面板，再把信号拖到面板上。");
    // The last panel takes the drop even when it is collapsed.
    Panel& last = canvas.panels.back();
    if (!takesPanelDrops(last))
        return tr("这里不接收信号：请拖到曲线、频谱、测量表或分析面板上，仪表行请拖到它的格子上。");
    return applySignalDrop(last, option, editable);
}

std::string applySignalDrop(Panel& panel, const SignalOption* option, bool editable) {
    if (!option) return tr("拖入的内容不是有效信号。");
    if (!editable) return gateWhy();
    // A spectrogram shown under another label is rebound (its columns discarded): that is news.
    const bool unchanged =
        hasBinding(panel, *option) &&
        (panel.kind != PanelKind::Spectro || (panel.spectro && panel.spectro->signalName == option->label));
    // `unchanged` is read before this call because a newly accepted signal would count as bound
    // afterwards.
    std::string refusal;
    if (!setBinding(panel, *option, true, refusal)) return refusal;
    if (unchanged)
        return option->label + (panel.kind == PanelKind::Spectro ? tr(" 已是本面板的频谱信号（未更改）")
                                                                 : tr(" 已在本面板中（不会重复添加）"));
    return tr("已将 ") + option->label + tr(" 添加到「") + panel.title + tr("」");
}

void drawCanvasBody(uint64_t index, WaveCanvas& canvas, CanvasHost& host, const dsp::ChannelStore& store,
                    const dsp::RunContext& run, const ToolbarContext& c, bool editable, const PerCanvasHook& hook) {
    headerRow(index, canvas, host, store, run, c, editable);
    if (canvas.panels.empty()) {
        ImGui::TextDisabled("%s", tr("这个画布还没有数据显示控件：点「＋控件」加一个面板。"));
        dropTargetBelowPanels(canvas, host, run, editable);
        return;
    }
    double lo = 0, hi = 0;
    // Computed in live mode too, since panning and the commit on release use the same limits.
    positionRange(canvas.neededSpan, c.recordingSeconds, lo, hi);
    if (c.playback) positionRow(canvas, c);
    // The hook may be unset. It runs after the position row and before the ranges are gathered, so
    // they reflect what it changed in the canvas.
    if (hook) hook(canvas, c);

    canvas.group.lead = leadOf(canvas);
    const CanvasRanges ranges = gatherCanvasRanges(canvas, store, c);
    const bool meterFrozen = meterRowsFrozen(canvas, c);
    // The stack scrolls inside the rest of the canvas when the panels' minimums do not fit in it.
    ImGui::BeginChild("##stack", ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y)), false);
    const float available = ImGui::GetContentRegionAvail().y;
    // Bottom of the visible stack in the child's cursor coordinates, noted before a panel moves
    // the cursor.
    const float stackEnd = ImGui::GetCursorPosY() + available;
    StackHeights stack = stackHeights(canvas.panels, available);
    int move = -1;
    // The step forward is at the loop's end, because after a removal the next panel already sits
    // at index i.
    for (uint64_t i = 0; i < canvas.panels.size();) {
        Panel& panel = canvas.panels[i];
        panel.topPx = ImGui::GetCursorScreenPos().y;
        if (!panel.collapsed) {
            double total = 1;
            // Ends as the nearest open panel above this one. With A open, B collapsed and C open,
            // the bar over C resizes A and C; the first open panel gets no bar.
            Panel* above = nullptr;
            for (uint64_t k = 0; k < canvas.panels.size(); ++k) {
                if (canvas.panels[k].collapsed) continue;
                total += panelWeight(canvas.panels[k]);
                if (k < i) above = &canvas.panels[k];
            }
            if (above) splitter(*above, panel, total, stack.layout.bodySpace);
        }
        // Taken below the splitter, so the bar is not part of the panel's drop zone.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::PushID(panel.id.c_str());
        const float h = i < stack.bodies.size() ? stack.bodies[i] : 0.0f;
        const float headerStart = ImGui::GetCursorPosY();
        // The body height starts at 0 and is filled in once the header has been drawn and
        // measured.
        PanelFrame frame{&host, index, &store, &run, &c, &ranges, meterFrozen, 0, editable};
        if (!panelHeader(index, i, canvas, host, store, run, editable, move, frame)) {
            // `panel` must not be touched on this path, since its element was removed. The id is
            // popped to keep ImGui's stack balanced.
            ImGui::PopID();
            stack = stackHeights(canvas.panels, available);
            canvas.group.lead = leadOf(canvas);
            // A move noted earlier in the loop may name an index that no longer fits, so it is
            // dropped.
            move = -1;
            continue;
        }
        if (panel.collapsed) {
            panel.bodyHeightPx = 0;
        } else {
            panel.bodyHeightPx = h;
            const float used = ImGui::GetCursorPosY() - headerStart;
            // The header has already used part of the share: two chrome rows of 24 plus h = 96
            // make 144, and a header of 24 leaves 120.
            frame.bodyHeight = std::max(0.0f, panelChromeRows(panel) * stack.rowHeight + h - used);
            if (panel.kind == PanelKind::Plot) panel.wave.allottedHeight = frame.bodyHeight;
            panelBody(panel, canvas, frame, h, lo, hi);
            // Not past the stack's own height: an empty share never makes the stack scroll.
            fillDownTo(std::min(headerStart + panelChromeRows(panel) * stack.rowHeight + h, stackEnd));
        }
        // Comes after the body because the zone ends where the cursor now stands.
        dropTarget(panel, host, run, editable, top);
        panel.bottomPx = ImGui::GetCursorScreenPos().y;
        ImGui::PopID();
        ++i;
    }
    canvas.spareHeightPx = std::max(0.0f, ImGui::GetContentRegionAvail().y);
    dropTargetBelowPanels(canvas, host, run, editable);
    canvas.stackHeightPx = ImGui::GetWindowHeight();
    // Leaves out the spacing after the last item. A value above stackHeightPx means that the stack
    // scrolls.
    canvas.stackContentPx = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    // A pan has no slider to report its end, so a release anywhere commits it.
    if (canvas.dragging && ImGui::IsMouseReleased(0)) commitPosition(canvas, lo, hi);
    // Carried out after the loop, which works with references into the panel list and heights
    // matched by index.
    if (move >= 0) {
        const uint64_t at = uint64_t(move / 2);
        const bool up = move % 2 == 0;
        if (movePanel(host, index, at, up))
            journal().AddF(LogLevel::Info, "面板上下移动：画布 %zu 第 %zu 栏%s", size_t(index + 1), size_t(at + 1),
                           up ? "上移" : "下移");
    }
}

}  // namespace gui
