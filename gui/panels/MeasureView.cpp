/*
 * Draws the measure table panel and applies what the user changes in it. Each frame takes the feed
 * first, then draws the toolbar with its two popups and the range line, then recomputes the values
 * if a refresh is due and prints them. Popups and toolbar share the panel's ID scope and work
 * directly on its table. Edits that change which samples or signals are measured set the next
 * refresh time to 0, so the new numbers need not wait for the interval.
 */
#include "gui/panels/MeasureView.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/AccentStrip.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/panels/MeasureModel.h"

namespace gui {

namespace {

using korvessan::trKey;

// The index is the number of decimals, so the entries have to stay in step with the 0 to 6 loop
// and clamp in the toolbar.
constexpr const char* kDigits[] = {"0", "1", "2", "3", "4", "5", "6"};
// Indexed by the numeric value of MeasureCol, so the order must match that enum. The entries are
// keys, translated where the header is drawn.
constexpr const char* kHeaders[] = {trKey("末值 / 电平"), trKey("最小"),   trKey("最大"),   trKey("峰峰"),
                                    trKey("均值"),        trKey("有效值"), trKey("占空比"), trKey("频率 Hz"),
                                    trKey("周期 s"),      trKey("上升 s"), trKey("下降 s")};

// Dear ImGui drops a typed character when its filter callback returns 1.
int refuseBlanks(ImGuiInputTextCallbackData* data) { return bindFilterRefuses(data->EventChar) ? 1 : 0; }

void scopeCombo(MeasureTable& table) {
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("##scope", tr(meterScopeName(uint8_t(table.scope))))) {
        for (uint8_t i = 0; i < 3; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(tr(meterScopeName(i)), i == uint8_t(table.scope))) {
                table.scope = MeterScope(i);
                // The shown range belongs to the old scope, so the refresh is brought forward.
                table.nextRefreshAt = 0;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    itemTooltip(
        tr("这些数从哪一段时间来：\n「这一屏」＝画布当前区间（有曲线/"
           "频谱时取它们交出的那一段，否则画布兜底；创建快照时就是快"
           "照）；\n「游标 A~B」＝本画布曲线面板上那两条游标之间；\n「右端 "
           "ms」＝本面板所有已绑定信号中，已发布数据最慢的那"
           "一路的最新 N 毫秒；电力分析等固定滞后通道会把同一面板里的原始通道一起对齐到同一时刻。"));
}

void toolbar(MeasureTable& table) {
    scopeCombo(table);
    if (table.scope == MeterScope::Tail) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110);
        if (ImGui::InputDouble("##tail", &table.tailMs, 0.0, 0.0, "%.0f")) table.nextRefreshAt = 0;
        itemTooltip(tr("往回数多少毫秒（与画面无关的滑动窗口）。"));
        // This runs every frame, not only after an edit, so a stored value that is too small is
        // raised as well. The negated comparison also catches NaN.
        if (!(table.tailMs >= kMeterMinTailMs)) table.tailMs = kMeterMinTailMs;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // Dear ImGui 1.86 lets a typed value past the drag limits: the stored rate is clamped here.
    const double lo = kMeasureSlowestRefreshHz, hi = kMeasureFastestRefreshHz;
    if (ImGui::DragScalar("##hz", ImGuiDataType_Double, &table.refreshHz, 0.1f, &lo, &hi, "%.1f Hz"))
        table.refreshHz = std::isnan(table.refreshHz) ? lo : std::clamp(table.refreshHz, lo, hi);
    itemTooltip(
        tr("统计刷新率：每次刷新每行要扫一遍区间，所以它比曲线慢得多。\n上限 10 Hz —— 8 行 × 每行 65536 "
           "点的扫描在 60 Hz 下会把界面线程吃掉。"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    // The stored number may lie outside the list, and the clamp keeps the index within the seven
    // entries.
    if (ImGui::BeginCombo("##digits", kDigits[std::clamp(table.digits, 0, 6)])) {
        for (int i = 0; i <= 6; ++i)
            if (ImGui::Selectable(kDigits[i], i == table.digits)) table.digits = i;
        ImGui::EndCombo();
    }
    itemTooltip(tr("小数位。读记录的人要的是位数稳定：它不会跟着数值大小跳。"));
    ImGui::SameLine();
    // This only marks the popup as open. columnPopup draws it later in the same ID scope, and the
    // name has to match there; the signal button below works the same way with signalPopup.
    if (ImGui::Button(tr("显示…"))) ImGui::OpenPopup("##cols");
    // Columns are counted, not ticks: frequency and edge times add two each.
    itemTooltip(
        korvessan::trFmt("观察哪些量：勾上就多一列。当前 %zu 列。", measureVisibleColumns(table.cols).size()).c_str());
    ImGui::SameLine();
    if (ImGui::Button(tr("信号…"))) ImGui::OpenPopup("##sigs");
    itemTooltip(korvessan::trFmt("表里有哪几路：勾选即加入，取消即移除。当前 %zu 路。", table.rows.size()).c_str());
}

void columnPopup(MeasureTable& table) {
    ImGui::SetNextWindowSize(ImVec2(300, 360), ImGuiCond_Appearing);
    if (!ImGui::BeginPopup("##cols")) return;
    drawAccentStrip();
    MeasureColumns& c = table.cols;
    // The three bulk buttons act through this list, so a flag that is missing here would ignore
    // them while its own checkbox still worked.
    bool* flags[] = {&c.cur, &c.min, &c.max, &c.peak, &c.mean, &c.rms, &c.duty, &c.freq, &c.edge};
    ImGui::TextDisabled("%s", korvessan::trFmt("已勾 %zu 列", measureVisibleColumns(c).size()).c_str());
    if (ImGui::SmallButton(tr("全选")))
        for (bool* f : flags) *f = true;
    ImGui::SameLine();
    // Each flag is flipped on its own; with only min and max ticked, the other seven become ticked
    // and these two are cleared.
    if (ImGui::SmallButton(tr("反选")))
        for (bool* f : flags) *f = !*f;
    ImGui::SameLine();
    if (ImGui::SmallButton(tr("清空")))
        for (bool* f : flags) *f = false;
    ImGui::Separator();
    // EndChild has to follow whatever BeginChild returns, so the result is not tested, unlike that
    // of BeginPopup, whose EndPopup belongs to an open popup only.
    ImGui::BeginChild("##col_list", ImVec2(0, 220), true);
    ImGui::TextDisabled("%s", tr("统计量"));
    ImGui::Checkbox(tr("末值 / 电平"), &c.cur);
    ImGui::Checkbox(tr("最小"), &c.min);
    ImGui::Checkbox(tr("最大"), &c.max);
    ImGui::Checkbox(tr("峰峰"), &c.peak);
    ImGui::Checkbox(tr("均值"), &c.mean);
    ImGui::Checkbox(tr("有效值"), &c.rms);
    ImGui::Checkbox(tr("占空比"), &c.duty);
    ImGui::Separator();
    ImGui::TextDisabled("%s", tr("时间类（每行多扫一遍区间）"));
    ImGui::Checkbox(tr("频率与周期"), &c.freq);
    itemTooltip(tr("带迟滞的过零法，至少 3 次同向上穿（2 个完整周期）才给数；\n只对模拟量。每行多扫一遍区间。"));
    ImGui::Checkbox(tr("上升与下降时间"), &c.edge);
    itemTooltip(
        tr("阈值取这一段峰峰的 10 到 90 百分位，逐点读原始样本；\n区间上限 262144 "
           "点，超了就是「—」并说原因；只对模拟量。"));
    ImGui::EndChild();
    if (measureVisibleColumns(c).empty()) ImGui::TextDisabled("%s", tr("（至少要勾一个量，否则表里只剩信号名）"));
    ImGui::EndPopup();
}

void signalPopup(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                 bool editable) {
    MeasureTable& table = panel.measure;
    ImGui::SetNextWindowSize(ImVec2(320, 400), ImGuiCond_Appearing);
    if (!ImGui::BeginPopup("##sigs")) return;
    drawAccentStrip();
    const std::vector<SignalOption> signals = listSignals(store, context);
    ImGui::TextDisabled(
        "%s", korvessan::trFmt("已选 %zu 路（最多 %zu 行）", table.rows.size(), size_t(kMeasureMaxRows)).c_str());
    const int action = drawBulkBindButtons(editable);
    // A negative value means that no bulk button was pressed in this frame.
    if (action >= 0) {
        std::string refusal;
        if (measureBulkBind(panel, signals, BulkBind(action), refusal)) host.notice = refusal;
        // Set even after a refusal, because other signals in the same pass may have been bound or
        // removed.
        table.nextRefreshAt = 0;
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##sigs_filter", tr("过滤名称"), host.signalFilter.data(), host.signalFilter.size(),
                             ImGuiInputTextFlags_CallbackCharFilter, refuseBlanks);
    ImGui::BeginChild("##sigs_list", ImVec2(0, 240), true);
    size_t shown = 0;
    for (const SignalOption& signal : signals) {
        // The filter only hides rows. The bulk buttons above still work on the full signal list.
        if (!bindFilterKeeps(host.signalFilter.data(), signal.label)) continue;
        ++shown;
        bool bound = hasBinding(panel, signal);
        if (!drawSignalCheckRow(signal, bound, editable)) continue;
        std::string refusal;
        // A refused change leaves the table as it was, so it only reports its reason through the
        // host and triggers no refresh.
        if (setBinding(panel, signal, bound, refusal))
            table.nextRefreshAt = 0;
        else
            host.notice = refusal;
    }
    // An empty list has two causes with different remedies: there are no signals at all, or the
    // filter hides every one of them.
    if (signals.empty())
        ImGui::TextDisabled("%s", tr("没有可绑的信号：先应用一份配置。"));
    else if (shown == 0)
        ImGui::TextDisabled("%s", tr("没有名称含这几个字的信号。"));
    ImGui::EndChild();
    if (!editable) ImGui::TextDisabled("%s", tr("（绑定只能在停止时修改）"));
    ImGui::EndPopup();
}

void rangeLine(const MeasureTable& table, const dsp::RunContext& context, double t0) {
    if (!table.rangeOk) {
        ImGui::TextDisabled("%s", table.rangeNote.empty() ? tr("这一帧没有可用区间") : table.rangeNote.c_str());
        return;
    }
    // Without a sample rate the divisor is 1, which avoids a division by 0 and shows plain sample
    // numbers plus t0.
    const double rate = context.sampleRate > 0 ? context.sampleRate : 1.0;
    // At 1000 Hz with t0 = 0, samples 2000 to 2500 read as 2.000000 to 2.500000 s, a difference of
    // 0.500000 s and 500 points.
    const double from = double(table.rangeFrom) / rate + t0, to = double(table.rangeTo) / rate + t0;
    ImGui::TextDisabled("%s", korvessan::trFmt("区间 %.6f → %.6f s（ΔX = %.6f s，%s 点）", from, to, to - from,
                                               std::to_string(table.rangeTo - table.rangeFrom).c_str())
                                  .c_str());
}

}  // namespace

// Returns false when the row has no value for the column, which the table shows as a dash; text
// then keeps its previous content and must not be used.
bool measureCellText(const MeasureEntry& row, MeasureCol code, int32_t digits, std::string& text) {
    // It always returns true, so each case can chain it behind its validity test and write the
    // text only when that test passes.
    const auto number = [&](double v, bool percent = false) {
        text = measureFormat(v, digits, percent);
        return true;
    };
    switch (code) {
        case MeasureCol::Last:
            if (!row.valid) return false;
            if (row.analog) return number(row.last);
            // A digital level is one character and ignores the chosen number of decimals.
            text.assign(1, row.level ? '1' : '0');
            return true;
        case MeasureCol::Min:
            // A valid digital row carries no statistics, so its kind is tested as well; otherwise
            // the cleared defaults would show up as measurements.
            return row.analog && row.valid && number(row.min);
        case MeasureCol::Max:
            return row.analog && row.valid && number(row.max);
        case MeasureCol::PeakToPeak:
            return row.analog && row.valid && number(row.peakToPeak);
        case MeasureCol::Mean:
            return row.analog && row.valid && number(row.mean);
        case MeasureCol::Rms:
            return row.analog && row.valid && number(row.rms);
        case MeasureCol::Duty:
            // The refresh sets this flag for digital rows only, and the frequency and edge flags
            // for analog rows only, so the kind needs no test here or below.
            return row.dutyValid && number(row.duty, true);
        case MeasureCol::Frequency:
            return row.freqValid && number(row.frequency);
        case MeasureCol::Period:
            return row.freqValid && number(row.period);
        case MeasureCol::Rise:
            return row.edgeValid && number(row.rise);
        case MeasureCol::Fall:
            return row.edgeValid && number(row.fall);
    }
    return false;
}

namespace {

void valueTable(const MeasureTable& table, const dsp::RunContext& context, float height) {
    const std::vector<MeasureCol> columns = measureVisibleColumns(table.cols);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    // A zero height would mean "fill the window" to Dear ImGui.
    if (!ImGui::BeginTable("##measure", int(columns.size()) + 1, flags, ImVec2(0, std::max(height, 1.0f)))) return;
    // Keeps the header row in view while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(tr("信号"), ImGuiTableColumnFlags_WidthStretch, 2.2f);
    for (MeasureCol code : columns)
        ImGui::TableSetupColumn(tr(kHeaders[uint8_t(code)]), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // One string serves all cells, which saves building a new one for each.
    std::string text;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const MeasureEntry& row = table.rows[r];
        // The row index separates the rows' IDs, so two rows with the same label do not clash.
        ImGui::PushID(int(r));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(chanLabel(row.analog, row.channel, context).c_str());
        // The tooltip explains the row either way: how the numbers were obtained when it is valid,
        // or why there are none.
        if (row.valid)
            itemTooltip(row.detail.empty() ? tr("（这一帧没有说明）") : row.detail.c_str());
        else
            itemTooltip(row.reason.empty() ? tr("（这一帧没有数）") : row.reason.c_str());
        for (MeasureCol code : columns) {
            ImGui::TableNextColumn();
            if (measureCellText(row, code, table.digits, text))
                ImGui::TextUnformatted(text.c_str());
            else
                ImGui::TextDisabled("%s", "—");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

bool measureBulkBind(Panel& panel, const std::vector<SignalOption>& signals, BulkBind action, std::string& refusal) {
    refusal.clear();
    bool refused = false;
    for (const SignalOption& signal : signals) {
        const bool bound = hasBinding(panel, signal);
        // Any action other than select-all and clear inverts, so the wanted state is the opposite
        // of the current one.
        const bool want = action == BulkBind::SelectAll ? true : action == BulkBind::Clear ? false : !bound;
        // Signals already in the wanted state are skipped, so selecting all does not bind anything
        // a second time.
        if (want == bound) continue;
        std::string message;
        if (!setBinding(panel, signal, want, message)) {
            // A refusal does not stop the loop, and the remaining signals still get their turn. If
            // several are refused, the last message is the one reported.
            refusal = message;
            refused = true;
        }
    }
    return refused;
}

void drawMeasurePanel(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                      const MeterFeed& feed, float height, bool editable) {
    MeasureTable& table = panel.measure;
    ImGui::PushID(panel.id.c_str());
    // The lower edge is fixed before anything is drawn, so the table can later take whatever the
    // toolbar and range line leave. A height of 0 or less means all the space available.
    const float bottom = ImGui::GetCursorPosY() + (height > 0 ? height : ImGui::GetContentRegionAvail().y);
    // The feed has to be in the table before the refresh below, which derives its range from the
    // table.
    takeFeed(table, feed);

    const float top = ImGui::GetCursorPosY();
    toolbar(table);
    columnPopup(table);
    signalPopup(panel, host, store, context, editable);
    rangeLine(table, context, feed.t0);
    // The table's header and two rows below the toolbar and range line.
    panel.minBodyPx = ImGui::GetCursorPosY() - top + 3 * ImGui::GetFrameHeightWithSpacing();
    if (table.rows.empty()) {
        ImGui::TextDisabled("%s", tr("这是一张空表：在工具条「信号」里勾几路，或把左侧信号列表里的信号拖进来。"));
    } else {
        // Between refreshes the stored rows are drawn again unchanged, so the cost of scanning
        // follows the chosen rate and not the frame rate.
        if (refreshDue(ImGui::GetTime(), table.refreshHz, kMeasureSlowestRefreshHz, table.nextRefreshAt))
            measureRefresh(table, store, context);
        // With the edge at 300 and the cursor at 120 the table gets 180 px. If the toolbar already
        // passed the edge the result is 0, which valueTable raises to 1.
        valueTable(table, context, std::max(0.0f, bottom - ImGui::GetCursorPosY()));
    }
    ImGui::PopID();
}

}  // namespace gui
