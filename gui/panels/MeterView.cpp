/*
 * Draws a meter row: the toolbar line, its settings popup and the cells, each with a context menu
 * and a drop target for signals. drawMeterPanel stores the frame's feed first, then draws the
 * header, whose measured height sets the panel's height limits and the space left for the cells,
 * and recomputes due values before drawing them. The widgets write straight into the row and its
 * cells, and the next due refresh picks the changes up. Changing the number of cells or a binding
 * needs `editable`; display settings do not.
 */
#include "gui/panels/MeterView.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "app/AccentStrip.h"
#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalDrag.h"
#include "gui/canvas/SignalLabels.h"

namespace gui {

namespace {

using korvessan::trKey;

// Null until setBigDigitFont is called; drawCell then uses the current font. Only the pointer is
// kept, so the font must outlive its use here.
ImFont* g_big_digit_font = nullptr;

// In the order of MeterScope, because the scope menu turns the chosen index straight into a
// MeterScope.
constexpr const char* kScopes[] = {trKey("这一屏"), trKey("游标 A~B"), trKey("右端 ms")};
// Dear ImGui takes a label's identity from ### onwards, so the visible title can differ by
// language and still name the same popup.
constexpr const char* kPopupLabel = "仪表行配置###meter_row_cfg";
const ImVec4 kAlarmText(0.8f, 0.12f, 0.1f, 1.0f);

const char* scopeHelp() {
    return tr(
        "这些数从哪一段时间来：\n「这一屏」＝画布当前区间（有曲线/"
        "频谱时取它们交出的那一段，否则画布兜底；创建快照时就是快"
        "照）；\n「游标 A~B」＝本画布曲线面板上那两条游标之间；\n「右端 "
        "ms」＝本面板所有已绑定信号中，已发布数据最慢的那"
        "一路的最新 N 毫秒；电力分析等固定滞后通道会把同一面板里的原始通道一起对齐到同一时刻。");
}

void headerLine(Panel& panel, CanvasHost& host) {
    MeterRow& row = panel.meter;
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s",
                        korvessan::trFmt("仪表行 %zu 格 · 刷新 %.1f Hz", row.cells.size(), row.refreshHz).c_str());
    ImGui::SameLine();
    const std::string popup = trLabel(kPopupLabel);
    if (ImGui::Button(tr("配置"))) {
        // OpenPopup and BeginPopup resolve the label against the current ID stack, so this call
        // and configPopup must both run directly under the panel's PushID.
        ImGui::OpenPopup(popup.c_str());
        panel.meterPopupId = ImGui::GetID(popup.c_str());
    }
    // Read right after the button, while it is still the last item; configPopup places its window
    // under this rectangle.
    const ImVec2 at = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
    panel.meterButtonRect = {at.x, at.y, size.x, size.y};
    itemTooltip(tr("打开本行的格数与刷新率设置。每一格自己的统计/作用域等设置，仍在该格上右键。"));
    ImGui::SameLine();
    const bool few = row.cells.size() < 2;
    beginInert(few);
    const bool copy = ImGui::Button(tr("复制配置")) && !few;
    endInert(few);
    itemTooltip(few ? tr("本行至少要有两格才能复制配置")
                    : tr("把第 1 格的统计、作用域、窗口、小数位与报警设置复制到其余格；通道绑定不变。"));
    if (copy) meterCopyConfig(row, host.notice);
}

void configPopup(Panel& panel, CanvasHost& host, const dsp::RunContext& context, bool editable) {
    MeterRow& row = panel.meter;
    const Rect4& anchor = panel.meterButtonRect;
    // headerLine runs earlier in the frame, so the popup follows the button when the panel moves.
    // A rectangle without a size leaves the placement to Dear ImGui.
    if (anchor[2] > 0 && anchor[3] > 0)
        ImGui::SetNextWindowPos(ImVec2(anchor[0], anchor[1] + anchor[3] + ImGui::GetStyle().ItemSpacing.y),
                                ImGuiCond_Always, ImVec2(0, 0));
    if (!ImGui::BeginPopup(trLabel(kPopupLabel).c_str())) return;
    drawAccentStrip();
    int count = int(row.cells.size());
    gateEditable(editable);
    const bool resized = ImGui::SliderInt(tr("格数"), &count, 0, int(kMeterMaxCells), "%d");
    ungateEditable(editable);
    itemTooltip(editable ? korvessan::trFmt("最多 %d 格：超过后每格宽度不足以显示数字。", int(kMeterMaxCells)).c_str()
                         : tr("增加或减少格数属于结构修改，正在采集或录波时不可更改。"));
    if (resized && editable) {
        std::string note;
        // Ctrl+click on a slider accepts typed values outside its range, and a negative count
        // would become a huge size_t; -1 is turned into 0 here.
        meterResize(row, size_t(std::max(count, 0)), note);
        if (!note.empty()) host.notice = note;
    }
    // The refresh already scheduled is kept: after a change from 0.5 to 10 Hz, the first faster
    // refresh can still be up to 2 s away.
    sliderDouble(tr("刷新率（Hz）"), &row.refreshHz, 0.5, 20.0, "%.1f Hz");
    itemTooltip(tr("每次刷新都会扫描整个区间，因此比曲线绘制慢得多。每格扫描上限样本约需 0.1~0.2 ms。"));
    ImGui::Separator();
    ImGui::TextWrapped("%s", tr("每格的统计类型、小数位、作用范围与报警阈值：在该格上右键设置。"));
    // 24000 samples on screen at 48000 per second give 0.5 s. An empty range or a missing rate
    // gives 0, which brings up the explanation below.
    const double span = context.sampleRate > 0 && row.screenFrom < row.screenTo
                            ? double(row.screenTo - row.screenFrom) / context.sampleRate
                            : 0.0;
    ImGui::TextWrapped(
        "%s",
        korvessan::trFmt("本行的「这一屏」采用画布在当前帧交出的区间（%.3f s）。画布里有曲线/频谱面板时由它们决定宽"
                         "度，没有时由画布兜底；本行不可设置。",
                         span)
            .c_str());
    if (!(span > 0))
        ImGui::TextWrapped("%s", tr("（本帧带头面板未提供区间：该栏已折叠、尚未绑定信号，或尚未取到数据。）"));
    ImGui::EndPopup();
}

void signalMenu(MeterCell& cell, const dsp::ChannelStore& store, const dsp::RunContext& context, bool editable) {
    if (!ImGui::BeginMenu(tr("信号"))) return;
    if (!editable) ImGui::TextDisabled("%s", tr("（绑定只能在停止时修改）"));
    const std::vector<SignalOption> signals = listSignals(store, context);
    ImGui::TextDisabled("%s", korvessan::trFmt("共 %zu 路，当前：%s", signals.size(),
                                               chanLabel(cell.analog, cell.channel, context).c_str())
                                  .c_str());
    for (const SignalOption& signal : signals) {
        // Labels come from configuration files: drawn as text beside a button with a hidden label.
        ImGui::PushID(signalKey(signal.analog, signal.id).c_str());
        gateEditable(editable);
        const bool chosen = ImGui::RadioButton("##signal", signal.analog == cell.analog && signal.id == cell.channel);
        ungateEditable(editable);
        ImGui::SameLine();
        ImGui::TextUnformatted(signal.label.c_str());
        ImGui::PopID();
        // The one refusal of meterSetSignal is that the cell already shows this signal, so picking
        // the current entry again gives no notice.
        std::string dropped;
        if (chosen && editable) meterSetSignal(cell, signal.analog, signal.id, dropped);
    }
    ImGui::EndMenu();
}

void cellMenu(MeterCell& cell, const dsp::ChannelStore& store, const dsp::RunContext& context, bool editable) {
    if (!ImGui::BeginPopupContextWindow("##cell_cfg")) return;
    signalMenu(cell, store, context, editable);
    // Repeated here for a statistic that did not come through meterSetSignal, so the combo shows
    // one of the choices it offers.
    cell.stat = meterClampStat(cell.stat, cell.analog);
    size_t count = 0;
    const MeterStat* choices = meterStatChoices(cell.analog, &count);
    if (ImGui::BeginCombo(tr("统计"), tr(meterStatName(cell.stat)))) {
        for (size_t i = 0; i < count && i < kMeterMaxStatChoices; ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable(tr(meterStatName(choices[i])), choices[i] == cell.stat)) {
                cell.stat = choices[std::min(i, count - 1)];
                // Marks the number as out of date: the old text stays, with the no-data line under
                // it, until the next due refresh.
                cell.hasValue = false;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Keeps the index within kScopes whatever number the cell holds.
    const uint8_t scope = std::min<uint8_t>(uint8_t(cell.scope), 2);
    if (ImGui::BeginCombo(tr("作用域"), tr(kScopes[scope]))) {
        for (int i = 0; i < 3; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(tr(kScopes[i]), i == int(cell.scope))) {
                cell.scope = MeterScope(i);
                cell.hasValue = false;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    itemTooltip(scopeHelp());
    // The slider exists only for the tail scope; the && also keeps it from being drawn for the
    // others.
    if (cell.scope == MeterScope::Tail && sliderDouble(tr("窗口（ms）"), &cell.tailMs, 5.0, 20000.0, "%.0f"))
        cell.hasValue = false;
    // A typed value can leave 0 to 6; fixedPointText clamps it to 0 to 8 when the number is
    // printed.
    ImGui::SliderInt(tr("小数位"), &cell.digits, 0, 6, "%d");
    itemTooltip(tr("定点显示：小数位数按设置固定，不使用自动科学计数法。\n位数保持稳定，扫读时不会跳动。"));
    ImGui::Separator();
    // Limits survive switching the colouring off. A change here shows at the next refresh, since
    // inAlarm is computed only there.
    ImGui::Checkbox(tr("报警着色"), &cell.alarmOn);
    itemTooltip(tr("数值超出 [下限, 上限] 时变红。数字位同样适用：\n将电平格的下限设为 0.5，即表示低电平报警。"));
    if (cell.alarmOn) {
        ImGui::SetNextItemWidth(90);
        ImGui::InputDouble(tr("下限"), &cell.alarmLo, 0.0, 0.0, "%.4f");
        ImGui::SetNextItemWidth(90);
        ImGui::InputDouble(tr("上限"), &cell.alarmHi, 0.0, 0.0, "%.4f");
    }
    ImGui::EndPopup();
}

// Dear ImGui 1.86: the drop target of a child region is taken after EndChild, on the child as the
// last item; AcceptBeforeDelivery lets the hovered cell light up before the drop.
void cellDropTarget(MeterCell& cell, ImDrawList* cellList, CanvasHost& host, const dsp::RunContext& context,
                    bool editable) {
    if (!ImGui::BeginDragDropTarget()) return;
    const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
        kSignalDragType, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    if (payload) {
        ImVec4 c = col(Role::Selection);
        c.w = 56.0f / 255.0f;
        const ImVec2 a(cell.rect[0], cell.rect[1]), b(cell.rect[0] + cell.rect[2], cell.rect[1] + cell.rect[3]);
        // EndChild has already ended the child's own clipping, so the highlight sets the cell's
        // rectangle itself, without intersecting it with the current one.
        cellList->PushClipRect(a, b, false);
        cellList->AddRectFilled(a, b, ImGui::GetColorU32(c));
        cellList->PopClipRect();
    }
    // With AcceptBeforeDelivery the payload also arrives while the mouse only hovers; without this
    // test, dragging across the row would rebind each cell it passes.
    if (payload && payload->IsDelivery()) {
        SignalOption option;
        // The content is decoded before the edit lock is checked, so a foreign payload is reported
        // as such even while bindings are locked. Each outcome of a drop leaves a notice.
        if (!readSignalDrag(payload->Data, uint64_t(payload->DataSize), context, option)) {
            host.notice = tr("拖入的内容不是有效信号。");
        } else if (!editable) {
            host.notice = gateWhy();
        } else {
            std::string message;
            host.notice = meterSetSignal(cell, option.analog, option.id, message)
                              ? tr("本格改为 ") + chanLabel(option.analog, option.id, context)
                              : message;
        }
    }
    ImGui::EndDragDropTarget();
}

MeterCellMetrics cellMetrics() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return {ImGui::GetFontSize(), ImGui::GetTextLineHeight(), ImGui::GetTextLineHeightWithSpacing(),
            style.FramePadding.y, style.WindowPadding.y};
}

void drawCell(MeterCell& cell, float width, float height, CanvasHost& host, const dsp::ChannelStore& store,
              const dsp::RunContext& context, bool editable) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The digits shrink to fit a short cell: it never scrolls.
    ImGui::BeginChild("##cell", ImVec2(width, height), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Position, size and draw list are taken while the child is the current window, because
    // cellDropTarget needs them after EndChild, when these calls would describe the parent.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    cell.rect = {pos.x, pos.y, size.x, size.y};
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::TextDisabled("%s", chanLabel(cell.analog, cell.channel, context).c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", tr(meterStatName(cell.stat)));

    float digits = meterCellDigitSize(height, cellMetrics());
    ImFont* font = g_big_digit_font ? g_big_digit_font : ImGui::GetFont();
    const char* text = cell.text.c_str();
    ImVec2 extent = font->CalcTextSizeA(digits, FLT_MAX, 0.0f, text, text + cell.text.size());
    const float across = ImGui::GetContentRegionAvail().x;  // and to fit a narrow cell
    if (extent.x > across && across > 0) {
        // Scales in proportion to the width: text 200 px wide at size 40 in a 150 px cell becomes
        // size 30. It is measured again because the Dummy below reserves the new extent.
        digits = std::max(1.0f, digits * across / extent.x);
        extent = font->CalcTextSizeA(digits, FLT_MAX, 0.0f, text, text + cell.text.size());
    }
    const ImVec4 colour = cell.inAlarm ? kAlarmText : style.Colors[ImGuiCol_Text];
    list->AddText(font, digits, ImGui::GetCursorScreenPos(), ImGui::GetColorU32(colour), text, text + cell.text.size());
    // Text added to the draw list takes no layout space. The Dummy reserves it and is the item the
    // note's tooltip belongs to.
    ImGui::Dummy(ImVec2(std::max(extent.x, 1.0f), digits));
    if (!cell.note.empty()) itemTooltip(cell.note.c_str());
    if (!cell.hasValue) ImGui::TextDisabled("%s", tr("（无数据）"));
    // Called before EndChild, because BeginPopupContextWindow attaches the menu to the current
    // window, here the cell.
    cellMenu(cell, store, context, editable);
    ImGui::EndChild();
    cellDropTarget(cell, list, host, context, editable);
}

}  // namespace

void setBigDigitFont(ImFont* font) { g_big_digit_font = font; }

// With a base size of 16 the result lies between 22.4 and 51.2: a free height of 60 gives 43.2,
// and 20 gives 14.4, raised to 22.4. Without usable height it is 35.2.
float meterDigitSize(float freeHeight, float baseSize) {
    if (!(freeHeight > 1.0f)) return 2.2f * baseSize;
    return std::clamp(0.72f * freeHeight, 1.4f * baseSize, 3.2f * baseSize);
}

float meterUsableCellHeight(float lineHeight, float baseSize, float paddingY) {
    // The label line and the note line around digits at their smallest size (meterDigitSize's floor).
    return 2 * lineHeight + 2 * paddingY + 1.4f * baseSize / 0.72f;
}

// Two limits apply, the share of the free height and the room the layout really leaves, and the
// smaller wins. With height 100, base size 16, line height 16 (20 with spacing), frame padding 3
// and window padding 8, free is 62 and allows 44.6, but room is 44, so the digits get 44.
float meterCellDigitSize(float height, const MeterCellMetrics& m) {
    const float free = height - 2 * m.lineHeight - 2 * m.framePaddingY;
    const float room = height - 2 * m.windowPaddingY - 2 * m.lineWithSpacing;
    return std::max(1.0f, std::min(meterDigitSize(free, m.baseSize), room));
}

// The inverse of meterCellDigitSize: the height from which both limits allow the largest digits.
// With the same metrics the two terms are 109.1 and 107.2, so 109.1 counts, and more height would
// stay empty.
float meterFullCellHeight(const MeterCellMetrics& m) {
    const float biggest = 3.2f * m.baseSize;
    return std::max(biggest / 0.72f + 2 * m.lineHeight + 2 * m.framePaddingY,
                    biggest + 2 * m.windowPaddingY + 2 * m.lineWithSpacing);
}

float meterCellWidth(float available, size_t cells, float spacing) {
    // Returns early because cells - 1 would wrap around for 0 and the division would have no
    // divisor.
    if (cells == 0) return kMeterMinCellWidth;
    // 600 px for 4 cells with 8 px spacing gives (600 - 24) / 4 = 144 px each. Where the minimum
    // width wins, the row becomes wider than the space available.
    return std::max(kMeterMinCellWidth, (available - float(cells - 1) * spacing) / float(cells));
}

void drawMeterPanel(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                    const MeterFeed& feed, float height, bool editable) {
    MeterRow& row = panel.meter;
    ImGui::PushID(panel.id.c_str());
    // Stored before the popup is drawn, since configPopup prints the screen range from the row.
    takeFeed(row, feed);
    const float width = ImGui::GetContentRegionAvail().x;
    const float h = height > 0 ? height : ImGui::GetContentRegionAvail().y;

    const float top = ImGui::GetCursorPosY();
    headerLine(panel, host);
    configPopup(panel, host, context, editable);
    // The popup is a window of its own and does not move this cursor, so the difference is the
    // toolbar line alone.
    const float header = ImGui::GetCursorPosY() - top;
    panel.minBodyPx = header + meterUsableCellHeight(ImGui::GetTextLineHeightWithSpacing(), ImGui::GetFontSize(),
                                                     ImGui::GetStyle().WindowPadding.y);
    // A row takes the height its cells need; without cells, its note.
    panel.maxBodyPx =
        header + (row.cells.empty() ? ImGui::GetTextLineHeightWithSpacing() : meterFullCellHeight(cellMetrics()));
    // An empty row needs only one line of text, which can be less than the minimum; the maximum
    // must not fall below it.
    panel.maxBodyPx = std::max(panel.maxBodyPx, panel.minBodyPx);
    // Can be negative in a very low panel, which the minimum-height branch also covers. No refresh
    // runs in that branch, so values and alarms keep their last state until the cells fit again.
    const float cellHeight = h - header;
    if (row.cells.empty()) {
        ImGui::TextDisabled("%s", tr("本行尚未添加格子：点上方「配置」增加格数。"));
    } else if (cellHeight < kMeterMinCellHeight) {
        ImGui::TextDisabled(
            "%s", korvessan::trFmt("本行高度不足，无法显示数字（仅 %.0f px）：请折叠其他面板、拖动分隔条，或新建画布",
                                   cellHeight)
                      .c_str());
    } else {
        // The refresh runs before the cells are drawn, so a frame shows fresh values.
        if (refreshDue(ImGui::GetTime(), row.refreshHz, kMeterSlowestRefreshHz, row.nextRefreshAt))
            meterRefresh(row, store, context);
        const float cellWidth = meterCellWidth(width, row.cells.size(), ImGui::GetStyle().ItemSpacing.x);
        for (size_t i = 0; i < row.cells.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            // The cells use the same child and popup names; the index keeps their identities
            // apart.
            ImGui::PushID(int(i));
            drawCell(row.cells[i], cellWidth, cellHeight, host, store, context, editable);
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

}  // namespace gui
