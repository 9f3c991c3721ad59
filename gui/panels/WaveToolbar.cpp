/*
 * Draws three rows of controls belonging to a plot panel: the toolbar, the cursor row and the
 * window width slider. The buttons mostly do no work themselves: they leave a request flag in the
 * WaveWidget, and drawWaveWidget takes those for reset, Y locking and visibility when it next
 * draws. Scale factors, refresh rate, bucket width and window width are written straight into the
 * widget, with forceRedraw set where already fetched points no longer fit. Each row pushes the
 * widget's ID and one style variable and pops both before it returns, so an early return added
 * between them would unbalance the ImGui stacks.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/FreezeControl.h"
#include "gui/panels/ToolbarFlow.h"
#include "gui/panels/WaveCursors.h"
#include "gui/panels/WaveReadout.h"
#include "gui/panels/WaveView.h"
#include "gui/panels/WaveWidgetView.h"

namespace gui {

namespace {

using Rect = std::array<float, 4>;

// Reads the item submitted last, so it must be called before another item follows. The result
// holds two corners: left, top, right, bottom.
Rect itemRect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

// Pushes exactly one style variable; the caller owes one PopStyleVar.
void pushSpacing() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4)); }

// The trace whose scale the editor edits: the stored selection when it is bound, else the first.
TraceBind& editedTrace(WaveWidget& w) {
    if (w.scaleSelectionValid)
        for (TraceBind& t : w.traces)
            if (t.channel == w.scaleSelection) return t;
    // Reached when nothing is selected or the selected channel is no longer bound. front() needs
    // at least one trace, which scaleEditor checks before each call.
    return w.traces.front();
}

std::string scaledName(const TraceBind& t) {
    char buffer[16];
    return std::string(waveTraceLabel(t, buffer, sizeof buffer)) + waveScaleSuffix(t.gain, t.offset);
}

// Edits a copy, so an entry that overflows to infinity, such as 1e999, leaves the stored value as
// it was.
void inputFinite(const char* id, double& value, double step, const char* tooltip, float width) {
    double edited = value;
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputDouble(id, &edited, step, 0.0, "%.6g") && std::isfinite(edited)) value = edited;
    itemTooltip(tooltip);
}

// Without traces the same controls are still laid out, but inert and bound to local values, so the
// row keeps its shape and no trace is touched.
void scaleEditor(WaveWidget& w, float comboWidth, float fieldWidth) {
    const bool none = w.traces.empty();
    beginInert(none);
    ImGui::SetNextItemWidth(comboWidth);
    const std::string preview = none ? std::string() : scaledName(editedTrace(w));
    if (ImGui::BeginCombo("##scale_sel", preview.c_str())) {
        const uint16_t edited = none ? 0 : editedTrace(w).channel;
        for (size_t i = 0; i < w.traces.size(); ++i) {
            // Labels of two traces may be equal, so the index keeps their ImGui IDs apart.
            ImGui::PushID(int(i));
            const TraceBind& t = w.traces[i];
            if (ImGui::Selectable(scaledName(t).c_str(), t.channel == edited)) {
                // Stores the channel and not the list position, so the choice still points to the
                // same signal when the traces are reordered.
                w.scaleSelection = t.channel;
                w.scaleSelectionValid = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    w.scaleComboRect = itemRect();
    itemTooltip(tr("选择要调整的曲线（只列出本面板已绑定的信号）。\n展开时每条后面的 ×a / +b 就是它当前的换算。"));
    // Neutral values, a = 1 and b = 0, shown while there is no trace to edit.
    double unusedGain = 1, unusedOffset = 0;
    // Looked up again after the combo, so a trace picked in this frame is already the one the two
    // fields below edit.
    TraceBind* t = none ? nullptr : &editedTrace(w);
    double& gain = t ? t->gain : unusedGain;
    double& offset = t ? t->offset : unusedOffset;
    // The width covers caption and field together, because the SameLine below keeps both on one
    // row.
    flowOnto(captionWidth("×") + fieldWidth);
    ImGui::TextDisabled("×");
    ImGui::SameLine();
    inputFinite(
        "##gain", gain, 0.1,
        tr("缩放 a：画面显示值 = 原始值 × a + b。\n只影响显示；仪表行、测量表、触发、录波仍是原始值。\na = 1 且 b = 0 "
           "时这条曲线没有换算。"),
        fieldWidth);
    flowOnto(captionWidth("+") + fieldWidth);
    ImGui::TextDisabled("+");
    ImGui::SameLine();
    inputFinite(
        "##offset", offset, waveOffsetStep(w),
        tr("平移 b：画面显示值 = 原始值 × a + b。\n只影响显示；仪表行、测量表、触发、录波仍是原始值。\n加减号的步长取"
           "当前 Y 轴跨度的百分之一。"),
        fieldWidth);
    endInert(none);
}

}  // namespace

// Lays the controls out in flowing rows, then measures the space used and stores it in
// toolbarRowWidth, toolbarRows and toolbarRect. The inert scope opened here spans all controls,
// including the scale editor, until a configuration is applied.
void drawWaveToolbar(WaveWidget& w, const ToolbarContext& c) {
    ImGui::PushID(w.id.c_str());
    pushSpacing();
    // Taken before the first control; the row count and the rectangle at the end are measured from
    // here.
    const float startY = ImGui::GetCursorPosY();
    w.toolbarRect = {};
    beginInert(!c.configured);

    const std::string detail = korvessan::trFmt("快照区间 [%.3f, %.3f] s。", w.snapshotT0, w.snapshotT1);
    if (drawFreezeControl(c, detail.c_str())) w.freezeRequest = true;
    flowOnto(buttonWidth(tr("重置")));
    if (ImGui::Button(tr("重置"))) w.resetRequest = true;
    itemTooltip(
        tr("丢弃轴的缩放、平移、快照与 Y 轴设置，恢复为「跟随最新数据、Y 轴自动适配」的初始状态。\n不改变各条曲"
           "线的换算系数（y = 缩放·x + 平移）。"));
    flowOnto(96);
    ImGui::SetNextItemWidth(96);
    // drawWaveWidget turns this into the shortest wait before new data alone causes a refetch: 10
    // Hz gives 0.1 s, 60 Hz about 0.017 s.
    sliderDouble("##hz", &w.refreshHz, 10.0, 60.0, "%.0f Hz");
    itemTooltip(
        tr("数据重取与重画的最大频率，仅用于节流，不改变时间轴的推进量：\n时间始终等于「已解析时间点序号 ÷ "
           "采样率」，与画面刷新率无关。\n系统繁忙时，未到刷新时刻的帧不会重取，画面会略有滞后，但不会跳变。"));
    flowOnto(116);
    ImGui::SetNextItemWidth(116);
    const char* buckets[] = {tr("每桶 4 像素"), tr("每桶 1 像素（包络）")};
    // Only a width of exactly 1 selects the second entry; other stored values show as the first.
    int chosen = w.pxPerBucket == 1 ? 1 : 0;
    if (ImGui::Combo("##pxb", &chosen, buckets, 2)) {
        // The combo position indexes kBucketPxValues, so the order of that table and of the labels
        // above must agree.
        w.pxPerBucket = chosen >= 0 && chosen < 2 ? kBucketPxValues[chosen] : 4;
        // A new bucket width does not change the sample range, so a still view would keep its old
        // points without this.
        w.forceRedraw = true;
    }
    // The figures are those left by the last draw of the widget, measured on its first trace.
    itemTooltip(korvessan::trFmt("一个像素列代表的样本数（即一个桶）。窄视口中样本数不足时，退化为逐样本绘制。\n"
                                 "两档均为每个桶绘制首点、最小值、最大值、末点（尖峰不会丢失），区别在于桶的宽度：\n"
                                 "「4 像素」：一个桶约占 4 像素，每条曲线约一屏宽个点，形成连续折线（默认）。\n"
                                 "「1 像素」：一个桶约占 1 像素，点数约为屏宽的 4 倍，噪声较大的信号会连成实心包络，\n"
                                 "           代价是每帧取数与重绘开销约为 4 倍（工具条中的点数可见）。\n"
                                 "当前实际桶宽为 %llu 个样本 ≈ %.2f 像素。",
                                 static_cast<unsigned long long>(w.bucketSize), w.pxPerBucketAchieved)
                    .c_str());
    flowOnto(buttonWidth(w.yLocked ? tr("解 Y") : tr("锁 Y")));
    // The two requests are taken at different times: the unlock at the start of drawWaveWidget,
    // before Y is set up, and the lock near its end, once the data range of that frame is known.
    if (w.yLocked) {
        if (ImGui::Button(tr("解 Y"))) w.unlockYRequest = true;
        itemTooltip(tr("当前 Y 轴按视图中数据的范围锁定，滚动时不再自动缩放。\n点击可恢复自动适配。"));
    } else {
        if (ImGui::Button(tr("锁 Y"))) w.fitLockYRequest = true;
        itemTooltip(
            tr("将 Y 轴按当前视图的数据范围锁定，滚动时不再自动缩放。\n未锁定时每帧自动适配；轴右键菜单中的 Box Fit "
               "仅适配一次。"));
    }
    // Read once, so that label, inert state and the request sent by a click agree: 1 hides all, 2
    // shows all, 0 means there are no traces.
    const uint8_t visibility = visibilityButtonRequest(w);
    flowOnto(buttonWidth(visibility == 1 ? tr("全部隐藏") : tr("全部显示")));
    beginInert(visibility == 0);
    if (ImGui::Button(visibility == 1 ? tr("全部隐藏") : tr("全部显示")) && visibility != 0) {
        w.visibilityRequest = visibility;
        w.forceRedraw = true;
    }
    endInert(visibility == 0);
    itemTooltip(tr(
        "将本面板曲线一起隐藏或恢复显示，等同于逐条点击图例：\n「通道…」中的勾选和条数保持不变，图例条目仍保留（显示为"
        "灰色，"
        "点击可单独恢复一条）。\nY 轴自动适配与统计仅考虑可见曲线；数字逻辑行不受此按钮影响。\n该状态不写入布局文件（"
        "它描述当前查看状态，而非页面结构）。"));

    const ImGuiStyle& style = ImGui::GetStyle();
    const float windowLeft = ImGui::GetWindowPos().x + style.WindowPadding.x;
    // Right edge of the visibility button, the last control before the scale editor. The decision
    // to continue on this row starts from it.
    const float lastRight = ImGui::GetItemRectMax().x;
    w.toolbarRowWidth = lastRight - windowLeft;
    const float frame = ImGui::GetFrameHeight();
    // Wide enough for the longest bound name with its scale, within half the panel.
    float widest = ImGui::CalcTextSize("CH1 Ua ×0.5").x;
    for (const TraceBind& t : w.traces) widest = std::max(widest, ImGui::CalcTextSize(scaledName(t).c_str()).x);
    // Half the available width is the cap, but the cap does not fall below 80 px. With 600 px
    // available, a combo wanting 350 gets 300; with 100 px available the cap is 80.
    const float comboWidth =
        std::min(2 * style.FramePadding.x + frame + widest, std::max(0.5f * ImGui::GetContentRegionAvail().x, 80.0f));
    // Room for the sample text plus the two step buttons, which InputDouble places inside the item
    // width, each one frame high and wide with an inner gap.
    const float fieldWidth =
        2 * style.FramePadding.x + ImGui::CalcTextSize("-000.0000").x + 2 * (style.ItemInnerSpacing.x + frame);
    // Width of the whole editor: two captions, the combo and two fields. Five items have four gaps
    // between them, so the fifth leaves a little to spare.
    const float need = 2 * ImGui::CalcTextSize("×").x + comboWidth + 2 * fieldWidth + 5 * style.ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - style.WindowPadding.x;
    // The editor joins the current row only if all of it fits. With the last edge at 700, a gap of
    // 6 and a need of 400 it ends at 1106: it stays for a right limit of 1200 and starts a new row
    // for 1100.
    if (lastRight + style.ItemSpacing.x + need <= right) ImGui::SameLine();
    scaleEditor(w, comboWidth, fieldWidth);

    // Must come after scaleEditor, which opens and closes its own inert scope inside this one.
    endInert(!c.configured);
    const float nowY = ImGui::GetCursorPosY();
    const float perRow = frame + style.ItemSpacing.y;
    // Rounds the used height to whole rows and reports at least one. With a frame of 23 and a gap
    // of 4 a row takes 27 px, so 54 px count as two rows.
    w.toolbarRows = perRow > 0 ? std::max(1, int(std::lroundf((nowY - startY) / perRow))) : 1;
    const ImVec2 win = ImGui::GetWindowPos();
    // startY and nowY are relative to the window, hence the added window position.
    w.toolbarRect = {win.x + style.WindowPadding.x, win.y + startY,
                     win.x + ImGui::GetWindowWidth() - style.WindowPadding.x, win.y + nowY};
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Shows the cursor row. The times, ΔX and the inside flags are whatever the widget holds from its
// latest draw; this function computes none of them.
void drawWaveCursorControls(WaveWidget& w) {
    ImGui::PushID(w.id.c_str());
    pushSpacing();
    ImGui::AlignTextToFramePadding();
    // Only raises the request; no pixels are read here.
    if (ImGui::SmallButton(tr("快照"))) w.pngRequest = true;
    w.snapshotButtonRect = itemRect();
    itemTooltip(tr(
        "把该面板的图框存成一张 PNG：先选保存位置，再写你选的那个文件。\n取的是屏幕上这一帧的像素，所以静止之后存的就是"
        "钉住那一张。"));
    ImGui::SameLine();
    if (ImGui::SmallButton(tr("复制读数"))) ImGui::SetClipboardText(formatPlotReadout(w).c_str());
    w.copyButtonRect = itemRect();
    itemTooltip(tr(
        "把该面板屏幕上那几个数（状态、可见区间、一屏、采样率、游标 A/B 与 ΔX、显示中的曲线名）复制成文字。\n不列各通道"
        "的取值：那一档界面上也没有。"));
    ImGui::SameLine();
    const char* cursorsTip =
        tr("两条可拖动的竖线 A/B：图中显示两条线的时刻及其 ΔX（1/ΔX "
           "可读作频率）。\n本行两个输入框可直接输入时刻；拖动只能精确到像"
           "素，输入值是准确的。\n启用后会多占一行，该行也计入本面板的高度预算。\n不列出各通道的取值：几十路的数值表对"
           "操作没有帮助。");
    if (ImGui::Checkbox("##cursors", &w.cursorsOn)) {
        // Cleared on switching either way, so cursors turned on again do not reuse their old
        // placement: drawCursors shows nothing until the flag is set anew.
        w.cursorsPlaced = false;
        if (!w.cursorsOn) cursorsOff(w);
    }
    itemTooltip(cursorsTip);
    ImGui::SameLine(0, 2);
    // The caption is a separate text item so that it can sit 2 px from the box. A click on it does
    // not toggle the checkbox, but it carries the same tooltip.
    ImGui::TextUnformatted(tr("游标"));
    itemTooltip(cursorsTip);
    if (w.cursorsOn) {
        const auto field = [&](const char* id, bool a, const char* unit) {
            ImGui::SameLine();
            // A copy: the field does not write the cursor itself, and a changed value goes through
            // cursorTyped.
            double t = a ? w.cursorA : w.cursorB;
            const double stored = t;
            ImGui::SetNextItemWidth(130);
            if (ImGui::InputDouble(id, &t, 0.0, 0.0, "%.6f") && (t != stored || std::isnan(t))) cursorTyped(w, a, t);
            ImGui::SameLine();
            ImGui::TextDisabled("%s", unit);
        };
        field("##cursor_a_top", true, "A (s)");
        field("##cursor_b_top", false, "B (s)");
        ImGui::SameLine();
        // Moves nothing here; clearing the flag asks for a new placement.
        if (ImGui::SmallButton(tr("摆到视口两端"))) w.cursorsPlaced = false;
        ImGui::SameLine();
        ImGui::Text("ΔX = %.6f s   1/ΔX = %.4f Hz", w.deltaX, w.inverseDeltaX);
        // Written as a negation so that a ΔX that is not a number also gets the note.
        if (!(w.deltaX > 0)) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", tr("（两点重合，不显示频率）"));
        }
        if (w.cursorsPlaced && (!w.cursorAInside || !w.cursorBInside)) {
            ImGui::SameLine();
            ImGui::TextColored(col(Role::Error), "%s", tr("游标位于数据范围外"));
            itemTooltip(
                korvessan::trFmt("游标所在时刻在该数据中没有样本，因此 ΔX 仅表示两条线的绘制位置，\n不代表两次测量之间"
                                 "的时间间隔。\n静止且已创建快照时，快照区间为 [%0.3f, %0.3f] s；拖出该区间显示空"
                                 "白：快照仅覆盖该区间，并非数据丢失。",
                                 w.snapshotT0, w.snapshotT1)
                    .c_str());
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Edits the width of the panel itself or, in a group with a shared width, that of the group's
// lead, so each panel of such a group changes one common value.
void drawWaveWindowSlider(WaveWidget& w, WidgetGroup* group, const ToolbarContext& c) {
    const bool shared = group && group->shared && group->lead;
    WaveWidget& owner = shared ? *group->lead : w;
    // The row is blocked while running and still, except in playback with a width of its own. A
    // panel in playback that shares its width is therefore blocked too.
    const bool inert = !(c.playback && !shared) && c.running && c.still;
    ImGui::PushID(w.id.c_str());
    pushSpacing();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame = ImGui::GetFrameHeight(), gap = style.ItemSpacing.x;
    const float rowWidth = ImGui::CalcTextSize(tr("一屏")).x + gap + frame + gap + 260 + gap + frame;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Centres the row when there is room: 600 px available for a 400 px row shifts it by 100. A
    // narrower panel starts at the left edge.
    if (avail > rowWidth) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - rowWidth) / 2);
    w.sliderMinusRect = {};
    w.sliderPlusRect = {};
    const double top = windowSecondsLimit(c.maxWindowSeconds);
    // The one place that writes the width. It is clamped here, and both owner and this panel
    // refetch, since the value may live in another widget than the one being drawn.
    const auto setWidth = [&](double seconds) {
        owner.windowSeconds = clampWindowSeconds(seconds, c.maxWindowSeconds);
        owner.forceRedraw = true;
        w.forceRedraw = true;
    };
    // Stores position and size, unlike itemRect, which stores two corners.
    const auto rect = [](std::array<float, 4>& r) {
        const ImVec2 a = ImGui::GetItemRectMin(), s = ImGui::GetItemRectSize();
        r = {a.x, a.y, s.x, s.y};
    };
    beginInert(inert);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("一屏"));
    ImGui::SameLine();
    // Clamping stops the step at the lower end: 0.0105 s less 0.001 s would be 0.0095 s and
    // becomes 0.01 s.
    if (ImGui::Button("-") && !inert) setWidth(owner.windowSeconds - 0.001);
    rect(w.sliderMinusRect);
    itemTooltip(tr("每次减窄 0.001 s（按住不连发，到达下限停止）"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    double seconds = owner.windowSeconds;
    if (sliderDouble("##win", &seconds, 0.01, top, "%.3f s") && !inert) setWidth(seconds);
    // True for a panel that edits its own width, including the lead of a shared group. It selects
    // the tooltip about the upper limit over the one about sharing.
    const bool owns = !shared || group->lead == &w;
    if (owns && c.preRollSeconds > 0)
        itemTooltip(
            korvessan::trFmt("一屏的时间宽度（秒）。\n上限 %.2f s = 缓冲区 %.2f s 减去左侧预留的 %.2f s。\n预留该区间是"
                             "因为频谱最左一列绘制在其窗口的收尾处，而窗口起点位于视图左沿之前；\n若不扣除，画面最"
                             "左侧会始终缺少一列。该限制只影响可展开的宽度，可见区间始终有数据。",
                             top, std::max(c.bufferSeconds, 0.05), c.preRollSeconds)
                .c_str());
    else if (owns)
        itemTooltip(korvessan::trFmt(
                        "一屏的时间宽度（秒）。\n上限 %.2f s 为缓冲区容量：该值同时决定滑块上限、环形缓冲区容量，\n"
                        "以及停止后可往回拖动的最长时间，因此拖动到上限不会出现空洞。",
                        top)
                        .c_str());
    else
        itemTooltip(korvessan::trFmt("本面板与本画布的带头面板共用同一个宽度值（当前 %.3f "
                                     "s）：\n在此处修改即修改带头面板的值（任意一个面板的"
                                     "滑块修改的都是同一个值）。\n带头面板指第一个未折叠的曲线面板。\n如需各面板独立设"
                                     "置宽度，请取消勾选画布栏中"
                                     "的「同宽」。\n勾选「同宽」意味着「上下同一像素高度对应同一时间跨度」；位置由本画"
                                     "布上方的「位置」行决定，\n"
                                     "不在此处设置。",
                                     owner.windowSeconds)
                        .c_str());
    ImGui::SameLine();
    if (ImGui::Button("+") && !inert) setWidth(owner.windowSeconds + 0.001);
    rect(w.sliderPlusRect);
    itemTooltip(tr("每次加宽 0.001 s（按住不连发，到达上限停止）"));
    endInert(inert);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace gui
