// The power groups of the signal list and the editor of one power group.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/tabs/DelayedTooltip.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/PowerDraftCheck.h"
#include "gui/tabs/SourceCfgFilter.h"
#include "gui/tabs/TabItemSourceCfg.h"

namespace {

// Exact string match over the ticked tags. The list is a plain vector in tick order, so code that
// needs a fixed order walks dsp::powerOutputGroups() and asks here for each tag.
bool hasTag(const dsp::PowerConfig& config, const std::string& tag) {
    return std::find(config.outputs.begin(), config.outputs.end(), tag) != config.outputs.end();
}

// A combo over fixed items; true when the user picked one (then in `current`).
bool pickFrom(const char* id, int& current, std::initializer_list<const char*> items) {
    bool picked = false;
    const char* const* list = items.begin();
    // The preview reads list[current] before any check, so the caller must pass an index inside
    // the list. The callers here fold their stored value to 0 or 1 first. On a closed combo the
    // early return also skips EndCombo, which ImGui wants only after BeginCombo returned true.
    if (!ImGui::BeginCombo(id, list[current])) return false;
    for (int i = 0; i < int(items.size()); ++i)
        if (ImGui::Selectable(list[i], i == current)) {
            // A click on the item that is already chosen lands here too, so true means "clicked",
            // not "changed". Callers must tolerate writing the same value again.
            current = i;
            picked = true;
        }
    ImGui::EndCombo();
    return picked;
}

// The width set here applies to the next widget alone, so the field has to follow the call
// directly, with no other item between.
void row(const char* label, float labelWidth) {
    gui::formRowLabel(label, labelWidth);
    ImGui::SetNextItemWidth(gui::formFieldWidth());
}

}  // namespace

// Rebuilds the list from powerDraft on each frame and records a click as powerSelected plus
// powerSel, the index drawPowerEditor then edits. With a filter active, a group stays if its own
// label or at least one of its ticked outputs matches.
void TabItemSourceCfg::drawPowerNodes(const dsp::RunContext&, bool filtering) {
    // Sets the open state on each frame, so powerGroupOpen is the real memory of the fold. A
    // filter forces the node open to show its hits, and the write-back below is skipped meanwhile,
    // so the user's own fold state returns once the filter is cleared.
    ImGui::SetNextItemOpen(filtering || powerGroupOpen);
    // ImGui hashes only what follows "###" into the ID. The visible text holds a count and is
    // translated, so without the fixed part adding a group would make it a new node.
    const bool open =
        ImGui::TreeNodeEx((korvessan::trFmt("电力分析（%zu 组）", powerDraft.size()) + "###sig_pa_group").c_str(),
                          ImGuiTreeNodeFlags_SpanAvailWidth);
    if (!filtering) powerGroupOpen = open;
    if (!open) return;
    if (powerDraft.empty()) ImGui::TextDisabled("%s", gui::tr("尚无电力分析组。"));
    for (size_t i = 0; i < powerDraft.size(); ++i) {
        const dsp::PowerGroup& group = powerDraft[i];
        std::vector<std::string> outputs;
        // Walking the catalogue instead of config.outputs gives the rows a stable order, whatever
        // order the boxes were ticked in. A tag the catalogue lacks gets no row.
        for (const std::string& tag : dsp::powerOutputGroups())
            if (hasTag(group.config, tag)) outputs.push_back(gui::tr(gui::powerGroupLabel(tag)));
        std::string label = dsp::powerGroupName(group) + gui::tr("（") + group.id + gui::tr("）");
        // The mark needs an applied group with the same id that samePowerGroup also finds equal.
        // Matching by id and not by position keeps it right when the two lists differ in order.
        const bool applied = std::any_of(powerApplied.begin(), powerApplied.end(), [&](const dsp::PowerGroup& g) {
            return g.id == group.id && dsp::samePowerGroup(g, group);
        });
        // Appended before the filter test, so the filter text can also match the applied mark,
        // besides the name and id.
        if (applied) label += gui::tr(" ·已生效");
        const bool nodeMatches = gui::signalPassesFilter(signalFilter, label);
        // The continue stands before PushID, so a skipped group leaves the ImGui ID stack
        // balanced.
        if (filtering && !nodeMatches && std::none_of(outputs.begin(), outputs.end(), [&](const std::string& o) {
                return gui::signalPassesFilter(signalFilter, o);
            }))
            continue;
        // powerSel holds some index even while the selection is elsewhere, since a size_t has no
        // value for "none" here; powerSelected decides whether it counts for the highlight.
        const bool selected = powerSelected && i == powerSel;
        // The nodes share the ID "###pa_node", and the index pushed here is what tells them apart.
        ImGui::PushID(int(i));
        ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
        if (selected) flags |= ImGuiTreeNodeFlags_Selected;
        // Opens the node when it comes into view; after that the user's own folding stands,
        // because the condition does not fire on later frames.
        ImGui::SetNextItemOpen(true, ImGuiCond_Appearing);
        const bool groupOpen = ImGui::TreeNodeEx((label + "###pa_node").c_str(), flags);
        // A click on the arrow folds or unfolds the node and must not move the selection as well.
        if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) {
            powerSelected = true;
            powerSel = i;
        }
        if (groupOpen) {
            for (const std::string& output : outputs) {
                if (filtering && !gui::signalPassesFilter(signalFilter, output)) continue;
                // An output row has no selection of its own: a click selects the owning group, and
                // the highlight covers its rows together with the node.
                if (ImGui::Selectable(("· " + output).c_str(), selected)) {
                    powerSelected = true;
                    powerSel = i;
                }
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
}

// Edits the selected entry of powerDraft in place. powerApplied is not touched, so a changed group
// loses its applied mark in the list. The fields come first and the check of the whole draft last,
// so the verdict already includes the edits of this frame.
void TabItemSourceCfg::drawPowerEditor(const dsp::RunContext& ctx) {
    // Covers both an empty draft (index 0, size 0) and an index left beyond the end after the list
    // shrank.
    if (powerSel >= powerDraft.size()) {
        ImGui::TextDisabled("%s", gui::tr("尚无电力分析组：按顶部「+ 电力分析」创建一组。"));
        return;
    }
    // group and c point into the vector. Nothing below may add or remove a power group, or both
    // references would dangle.
    dsp::PowerGroup& group = powerDraft[powerSel];
    dsp::PowerConfig& c = group.config;
    // A copy taken before the name field is drawn, so the heading and the tooltip agree within a
    // frame even while the name is being typed.
    const std::string shown = dsp::powerGroupName(group);
    const std::string tag = dsp::powerChannelTag(group.id);
    gui::sectionText(korvessan::trFmt("电力分析「%s」（id %s）", shown.c_str(), group.id.c_str()).c_str());
    gui::delayedTooltip(
        gui::tr("电力分析的输出是普通曲线，可绑定、可进仪表，也能作为后级派生的输入。\n它按窗计算，发布比"
                "原始数据晚半个窗再加事件前视；时间戳仍是物理时刻。\n「删除」会把它的参数一起删掉 —— "
                "要留住参数就先「另存为」一份配置。"),
        "pa_title");
    ImGui::InputText(gui::trLabel("名字##pa_name").c_str(), &group.name);
    gui::delayedTooltip(korvessan::trFmt(
        "留空就按 id 起一个默认名（%s）。\n这个名字不是身份：删一组、换顺序都不动引用，引用认的是 "
        "id。\n它会进配置文件，"
        "也决定这一组输出的显示名（勾了输出组 f 就显示成「%s f」）。\n两组不能叫同一个名字，重名时校验会红。",
        tag.c_str(), shown.c_str()));
    ImGui::SameLine();
    ImGui::TextDisabled("id %s", group.id.c_str());

    gui::sectionText(gui::tr("接线与输入"));
    row(gui::tr("接线"), labelColumnWidth);
    // A stored value other than 1 is shown as delta; the folding also keeps the index valid for
    // pickFrom.
    int wiring = c.wiring == 1 ? 1 : 0;
    if (pickFrom("##pa_wiring", wiring, {gui::tr("角接（三线制，线电压）"), gui::tr("星接（四线制，相电压）")})) {
        c.wiring = uint8_t(wiring);
        // Star needs three inputs per quantity, delta at least two. Going from delta with 2
        // voltages to star asks for 3; going back with 3 finds 3 >= 2 and leaves the inputs as
        // they are.
        const size_t least = wiring == 1 ? 3 : 2;
        if (c.voltage_inputs.size() < least || wiring == 1) gui::powerFillInputs(c.voltage_inputs, least, 0, ctx);
        if (c.current_inputs.size() < least || wiring == 1) gui::powerFillInputs(c.current_inputs, least, 3, ctx);
    }
    gui::delayedTooltip(
        gui::tr("角接 / 三线制：电压填线电压（Uab、Ubc、Uca），电流填线电流。\n星接 / 四线制：电压填相—中"
                "性点电压（Ua、Ub、Uc），需要三路；电流填三路线电流（本版不接受单独的中性线输入）。"));
    row(gui::tr("相序"), labelColumnWidth);
    // Text other than "acb" is displayed as abc, but the stored string is replaced only after a
    // pick.
    int order = c.phase_order == "acb" ? 1 : 0;
    if (pickFrom("##pa_order", order, {"abc", "acb"})) c.phase_order = order == 1 ? "acb" : "abc";
    // Runs on each frame and not just on a pick, so a draft that arrives as star with another
    // number of inputs is also sent through powerFillInputs before its combos are drawn. Star
    // therefore offers no choice of count.
    if (c.wiring == 1) {
        gui::powerFillInputs(c.voltage_inputs, 3, 0, ctx);
        gui::powerFillInputs(c.current_inputs, 3, 3, ctx);
        ImGui::TextDisabled("%s", gui::tr("四线制固定三路相电压与三路线电流。"));
    } else {
        row(gui::tr("电压路数"), labelColumnWidth);
        // Index and count differ by two: index 0 is 2 inputs, index 1 is 3. A size other than 2 is
        // shown as 3, and the vector stays as it is until the user picks.
        int nv = c.voltage_inputs.size() == 2 ? 0 : 1;
        if (pickFrom("##pa_nv", nv, {gui::tr("2 路"), gui::tr("3 路")}))
            gui::powerFillInputs(c.voltage_inputs, size_t(nv + 2), 0, ctx);
        row(gui::tr("电流路数"), labelColumnWidth);
        int ni = c.current_inputs.size() == 2 ? 0 : 1;
        if (pickFrom("##pa_ni", ni, {gui::tr("2 路"), gui::tr("3 路")}))
            gui::powerFillInputs(c.current_inputs, size_t(ni + 2), 3, ctx);
    }
    // The number in the text matters beyond display: drawPowerInputCombo builds the ImGui ID from
    // the label, so equal labels would make two combos share one ID.
    for (size_t i = 0; i < c.voltage_inputs.size(); ++i)
        drawPowerInputCombo((gui::tr("电压 ") + std::to_string(i + 1)).c_str(), c.voltage_inputs[i], ctx);
    for (size_t i = 0; i < c.current_inputs.size(); ++i)
        drawPowerInputCombo((gui::tr("电流 ") + std::to_string(i + 1)).c_str(), c.current_inputs[i], ctx);
    if (c.wiring != 1) {
        if (c.voltage_inputs.size() == 2)
            ImGui::TextDisabled("%s", gui::tr("第三路线电压按 Uca = −(Uab + Ubc) 补出。"));
        if (c.current_inputs.size() == 2)
            ImGui::TextDisabled("%s", gui::tr("第三路线电流按 Ic = −(Ia + Ib) 补出（三线制没有中性线）。"));
    }

    gui::sectionText(gui::tr("测量参数"));
    row(gui::tr("额定电压（RMS）"), labelColumnWidth);
    ImGui::InputDouble("##pa_vrated", &c.v_rated, 0, 0, "%.4g");
    gui::delayedTooltip(gui::tr("星接填相电压、角接填线电压的有效值。它只影响标幺/显示，不改变测量值。"));
    row(gui::tr("额定电流（RMS）"), labelColumnWidth);
    ImGui::InputDouble("##pa_irated", &c.i_rated, 0, 0, "%.4g");
    row(gui::tr("电网基频"), labelColumnWidth);
    // 55 is the midpoint of the two choices. A stored 52 is shown as 50 Hz and stays 52 until an
    // item is picked, which then writes exactly 50 or 60.
    int f = c.f_nom > 55 ? 1 : 0;
    if (pickFrom("##pa_fnom", f, {"50 Hz", "60 Hz"})) c.f_nom = f == 1 ? 60.0 : 50.0;
    row(gui::tr("窗长（周期）"), labelColumnWidth);
    // The field works on int while the setting is uint32_t, so a larger value is capped for
    // display instead of turning negative. Only an edit is written back, with 1 as the floor:
    // typing 0 or -5 stores 1.
    int window = int(std::min<uint32_t>(c.window_cycles, INT32_MAX));
    if (ImGui::InputInt("##pa_win", &window, 1, 100)) c.window_cycles = uint32_t(std::max(window, 1));
    gui::delayedTooltip(gui::tr(
        "一个数平均多少个周期的数据（按额定频率折算）。为保证真实频率略低于额定值时窗里也装得下一整周期，实际窗会多留百"
        "分"
        "之五：50 Hz 下 1 周期约 21 ms、10 周期约 210 ms。\n它决定四件事：\n① "
        "突变在曲线上摊多长：阶跃会画成一段斜坡，斜"
        "坡长度约等于窗长，\n   中点落在真正发生的那一刻 —— 这是「平均」两个字的必然结果，不是算错也不是延迟。\n② "
        "读数稳"
        "不稳：窗越长，噪声与谐波被平均掉得越多，稳态值越平。\n③ "
        "画面晚多久：一个数要等窗的后半截数据到齐才算得出来，曲线"
        "比现场晚约半个窗。\n④ 频率读数有多准（20 kHz 实测）：干净信号加 40 dB 噪声时，1 周期窗逐次抖动约 16 mHz、10 周"
        "期约 0.4 mHz；有百分之五的 25/75 Hz 间谐波时，1 周期窗会偏 0.5~1 Hz，10 周期约 3 mHz。\n两条硬限制：① 1 周期窗"
        "在频率低于额定值时窗里装不下一整周期（50 Hz 下低于约 47.6 Hz 就不出数，要往下量请加大窗长）；② 2 "
        "次谐波或靠近基"
        "波的间谐波，短窗会把它们当成频率在摆动。\n要 0.01 Hz 量级的读数（IEC 61000-4-30 A 级那一档）填 5~10 "
        "周期；要看 "
        "10~20 ms 的突变填 1~2，但别拿它的频率去比 0.01 Hz。"));
    row(gui::tr("hop（周期）"), labelColumnWidth);
    ImGui::InputDouble("##pa_hop", &c.hop_cycles, 0, 0, "%.4f");
    gui::delayedTooltip(
        gui::tr("每隔多久算一个新数（50 Hz 下 0.125 周期 = 2.5 "
                "ms）。\n「窗长」管一个数平均了多长，这一项管多久出一个，两者各算各"
                "的：\n窗 20 ms 配 hop 2.5 "
                "ms，相邻两个窗的大部分数据是重叠的。\n调小：曲线上的台阶更细，但计算量跟着涨。\n调大到"
                "接近窗长：台阶变粗；超过窗长，中间会出现没被任何窗覆盖的时间，\n那一段只能靠上一个数撑着。\n它不改变上"
                "升时间的长"
                "短（那是窗长的事），只改变曲线多久跳一次。\n默认 1/8 周期够用，只在计算量吃紧时调大。"));
    row(gui::tr("最高谐波次数"), labelColumnWidth);
    int harmonics = int(std::min<uint32_t>(c.harmonic_order, INT32_MAX));
    // Just the lower bound is enforced here. The upper limit depends on the sample rate, the mains
    // frequency and the points per cycle, and is printed beside the field without changing the
    // value.
    if (ImGui::InputInt("##pa_h", &harmonics, 1, 100)) c.harmonic_order = uint32_t(std::max(harmonics, 1));
    ImGui::SameLine();
    ImGui::TextDisabled("%s", korvessan::trFmt("上限 %u（%.0f S/s，每周期 %u 点）",
                                               dsp::powerMaxHarmonic(ctx.sampleRate, c.f_nom, c.samples_per_cycle),
                                               ctx.sampleRate, c.samples_per_cycle)
                                  .c_str());
    gui::delayedTooltip(
        gui::tr("只影响谐波/THD/1459 分解；基波与功率不受它影响。没有勾选 1459 时只算基波，计算量与 H 无关。"),
        "pa_h_hint");
    // The times below divide by the sample rate, so they are left out while it is zero.
    if (ctx.sampleRate > 0) {
        const double fs = ctx.sampleRate;
        const double windowSamples = double(dsp::powerWindowSamples(c, fs));
        double lookAhead = 0;
        // In seconds: the longest candidate plus 10 ms, but at least 30 ms. Candidates up to 20 ms
        // give 20 / 1000 + 0.01 = 0.03; one of 50 ms would give 0.06. The empty list is handled
        // first, because max_element would return end() there and must not be dereferenced.
        // Without event detection the value stays 0.
        if (c.event_detection)
            lookAhead = c.event_tau_candidates_ms.empty()
                            ? 0.03
                            : std::max(0.03, *std::max_element(c.event_tau_candidates_ms.begin(),
                                                               c.event_tau_candidates_ms.end()) /
                                                     1000 +
                                                 0.01);
        // The lag is half the window plus the look-ahead. With 20000 S/s, a window of 4200 samples
        // and 0.03 s ahead, the line shows a 210 ms window and (2100 + 600) / 20000 = 135 ms of
        // lag.
        ImGui::TextDisabled(
            "%s", korvessan::trFmt("窗 %.1f ms；分析滞后约 %.0f ms（含事件前视 %.0f ms）", windowSamples / fs * 1000,
                                   (windowSamples / 2 + lookAhead * fs) / fs * 1000, lookAhead * 1000)
                      .c_str());
    }

    gui::sectionText(gui::tr("输出选择"));
    // Resets the nested IEEE 1459 choice along with the groups, whereas the clear button beside it
    // empties the groups and keeps that choice for a later tick.
    if (ImGui::Button(gui::tr("默认 8 组"))) {
        c.outputs = dsp::defaultPowerOutputs();
        c.power1459_outputs = dsp::defaultPower1459Outputs();
    }
    ImGui::SameLine();
    if (ImGui::Button(gui::tr("全不选"))) c.outputs.clear();
    ImGui::SameLine();
    ImGui::TextDisabled("%s", gui::tr("默认 8 组 = 12 条曲线（f、θ、P/Q/S 与 Vαβ0/Vdq0）"));
    ImGui::BeginChild("##pa_outputs", ImVec2(0, 260), true);
    for (const std::string& tagName : dsp::powerOutputGroups()) {
        ImGui::PushID(tagName.c_str());
        const char* reason = gui::powerTagUnavailable(c, tagName);
        bool ticked = hasTag(c, tagName);
        // Disabling blocks the click and nothing more: a tag that was ticked before it became
        // unavailable stays in outputs and is still drawn ticked.
        ImGui::BeginDisabled(reason != nullptr);
        if (ImGui::Checkbox(gui::tr(gui::powerGroupLabel(tagName)), &ticked)) {
            if (ticked) {
                c.outputs.push_back(tagName);
                // Ticking the group with an empty nested list would select nothing visible, so the
                // defaults are filled in; an earlier choice is kept.
                if (tagName == "power_1459" && c.power1459_outputs.empty())
                    c.power1459_outputs = dsp::defaultPower1459Outputs();
            } else {
                std::erase(c.outputs, tagName);
            }
        }
        ImGui::EndDisabled();
        if (reason) gui::delayedTooltip(gui::tr(reason));
        // ticked already carries this frame's click, so the nested boxes appear or vanish at once.
        if (tagName == "power_1459" && !reason && ticked) {
            const std::vector<std::string> effective = dsp::effectivePower1459Outputs(c);
            ImGui::SameLine();
            ImGui::TextDisabled(
                "%s", korvessan::trFmt("（%zu/%zu 条）", effective.size(), dsp::power1459OutputIds().size()).c_str());
            ImGui::Indent();
            const std::vector<std::string>& ids = dsp::power1459OutputIds();
            for (size_t k = 0; k < ids.size(); ++k) {
                // Odd entries go on the line of the entry before them, which gives two columns.
                if (k % 2 == 1) ImGui::SameLine(ImGui::GetWindowWidth() * 0.48f);
                bool on = dsp::power1459Has(c, ids[k]);
                if (!ImGui::Checkbox(gui::tr(gui::power1459Label(ids[k])), &on)) continue;
                // The list is rebuilt in catalogue order, taking the clicked id from the box and
                // the rest from the current state. With ids A, B, C and A, C on, ticking B yields
                // A, B, C and not A, C, B.
                std::vector<std::string> next;
                for (const std::string& id : ids)
                    if (id == ids[k] ? on : dsp::power1459Has(c, id)) next.push_back(id);
                // Clearing the last box unticks the whole group. The defaults are put back at the
                // same time, so ticking the group again starts from them and not from an empty
                // list.
                if (next.empty()) {
                    std::erase(c.outputs, std::string("power_1459"));
                    c.power1459_outputs = dsp::defaultPower1459Outputs();
                } else {
                    c.power1459_outputs = next;
                }
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    // Unlike tree nodes, combos and popups, a child window must be ended whatever BeginChild
    // returned.
    ImGui::EndChild();

    if (ImGui::TreeNodeEx(gui::trLabel("高级###pa_advanced").c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        row(gui::tr("Clarke/Park 系数"), labelColumnWidth);
        int scale = c.transform == "power" ? 1 : 0;
        if (pickFrom("##pa_scale", scale, {gui::tr("等幅值"), gui::tr("等功率")}))
            c.transform = scale == 1 ? "power" : "amplitude";
        gui::delayedTooltip(
            gui::tr("等幅值：αβ 的模等于相电压峰值（默认）；等功率：αβ 的模按 √(3/2) 缩放。\n功率 P/Q/S 由"
                    "时域/序相量算，不随这一项变化。"));
        ImGui::Checkbox(gui::trLabel("正负序分离###pa_seq").c_str(), &c.sequence_separation);
        gui::delayedTooltip(
            gui::tr("开启后基波会拆成正序/负序/零序，才能输出负序与序 αβ/dq。关闭不影响 P_total 与正序量。"));
        ImGui::Checkbox(gui::trLabel("周期量在 hop 之间直线插值###pa_interp").c_str(), &c.interpolate_periodic);
        gui::delayedTooltip(
            gui::tr("开启后 P/Q/S/f/1459 在相邻两个 hop 之间直线连接，曲线更平滑。\n关闭则保持上一个值（"
                    "台阶）。只影响绘制，不改存储与读数。"));
        ImGui::Checkbox(gui::trLabel("事件检测###pa_event").c_str(), &c.event_detection);
        gui::delayedTooltip(
            gui::tr("在正序相位上检测频率阶跃/相位跳变，用分段模型重建 f/θ，事件时刻仍标在物理位置。关闭后 "
                    "f/θ 只做窗间插值。"));
        if (c.event_detection) {
            std::string taus;
            // The cast drops the fraction, so a candidate of 2.5 would read "2"; this affects the
            // text and not the stored list.
            for (double tau : c.event_tau_candidates_ms)
                taus += (taus.empty() ? "" : " / ") + std::to_string(static_cast<long long>(tau));
            ImGui::TextDisabled(
                "%s", korvessan::trFmt("过渡时长候选：%s ms（1/5/10/20，50/60 Hz 通用）", taus.c_str()).c_str());
            row(gui::tr("事件最小频率变化"), labelColumnWidth);
            ImGui::InputDouble("##pa_mindf", &c.event_min_df, 0, 0, "%.3f");
            gui::delayedTooltip(
                gui::tr("算不算一次频率事件的门槛：事件前后的频率之差要超过这个数（Hz）才认。\n默认 0.1 "
                        "Hz，即额定频率的千分之二。"
                        "\n调小：噪声带来的抖动也会被认成事件，f 与 θ "
                        "上多出不该有的重建。\n调大：真的小阶跃被当成噪声，那一段 f "
                        "继续走窗间插值、不标事件。\n除了这个门槛，还要过一道统计检验：拟合出的变化必须超过它自己标准误"
                        "的 8 倍 —— "
                        "噪声的随机漂移凑不出这么大的变化。同一次事件还要在下一拍检测里再现（时刻与频率都对得上）才认。"
                        "\n事件模型只"
                        "在事件前后半个窗内代替测量值，之后自动交回测量值；模型与测量值连续对不上也会被收回 —— "
                        "不会把后面的曲线一直"
                        "画成直线。\n它只管 f 与 θ 这两条曲线和事件标记，P/Q/S 的数值不受影响。\n相位跳变另有 0.5° "
                        "的门槛，两者各判"
                        "各的：都过才算「频率 + 相位」事件。"));
            ImGui::SameLine();
            ImGui::TextDisabled("Hz");
        }
        ImGui::TreePop();
    }

    // powerDraftProblem gets the whole draft and the derived signals besides the selected index,
    // and reports through outputs the channel count shown when there is no problem. Both out
    // values start from a neutral state.
    uint32_t outputs = 0;
    gui::PowerDraftVerdict verdict = gui::PowerDraftVerdict::None;
    const std::string problem =
        gui::powerDraftProblem(size_t(powerSel), powerDraft, derivedDraft, ctx, outputs, &verdict);
    if (!problem.empty()) {
        // Adjust and Delete are shown as warnings; the remaining verdicts that come with a problem
        // text are shown as errors.
        const bool warning = verdict == gui::PowerDraftVerdict::Adjust || verdict == gui::PowerDraftVerdict::Delete;
        gui::hw::coloredWrapped(warning ? gui::Role::Warning : gui::Role::Error,
                                gui::tr(gui::powerVerdictPrefix(verdict)) + problem);
    } else {
        ImGui::TextDisabled("%s", korvessan::trFmt("当前将输出 %u 条通道。", outputs).c_str());
    }
}

// Offers raw channels and derived signals in one list and stores the pick in one of two forms: a
// channel number, or the id of a derived signal. Storing the id and not the list index keeps the
// input attached to its signal when derivedDraft is reordered.
void TabItemSourceCfg::drawPowerInputCombo(const char* label, dsp::DerivedInput& input, const dsp::RunContext& ctx) {
    std::vector<std::pair<bool, size_t>> choices;  // (derived, raw channel or draft index)
    // A negative infoChannel means there is none to leave out. With 8 channels and infoChannel 7
    // the list offers 0 to 6.
    for (uint32_t ch = 0; ch < ctx.layout.analogChannels; ++ch)
        if (ctx.infoChannel < 0 || ch != uint32_t(ctx.infoChannel)) choices.push_back({false, ch});
    for (size_t j = 0; j < derivedDraft.size(); ++j) choices.push_back({true, j});
    gui::formRowLabel(label, labelColumnWidth);
    if (choices.empty()) {
        ImGui::TextDisabled("%s", label);
        return;
    }
    const auto labelOf = [&](const std::pair<bool, size_t>& choice) {
        return choice.first ? gui::tr("派生：") + dsp::derivedShownName(derivedDraft[choice.second])
                            : gui::chanLabel(true, uint32_t(choice.second), ctx);
    };
    size_t current = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        // The derived flag is compared first, as ch is 0 for a derived input and would otherwise
        // match raw channel 0.
        const bool match = choices[i].first ? input.derived && derivedDraft[choices[i].second].id == input.ref
                                            : !input.derived && input.ch == choices[i].second;
        if (match) {
            current = i;
            break;
        }
    }
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    if (!ImGui::BeginCombo((std::string("##") + label).c_str(), labelOf(choices[current]).c_str())) return;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Two derived signals may show the same name, so the position supplies the ID.
        ImGui::PushID(int(i));
        if (ImGui::Selectable(labelOf(choices[i]).c_str(), i == current)) {
            // The three fields are written together: a raw pick clears ref and a derived pick
            // zeroes ch, so no remnant of the former choice stays behind.
            input.derived = choices[i].first;
            input.ch = choices[i].first ? 0 : uint32_t(choices[i].second);
            input.ref = choices[i].first ? derivedDraft[choices[i].second].id : std::string();
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Builds a group with two voltages and two currents, the smallest counts the delta combos offer,
// then selects it so the editor shows it next.
void TabItemSourceCfg::addPowerGroup(const dsp::RunContext& ctx) {
    dsp::PowerGroup group;
    group.id = gui::nextPowerGroupId(powerSeq);
    group.name = dsp::powerChannelTag(group.id);
    gui::powerFillInputs(group.config.voltage_inputs, 2, 0, ctx);
    gui::powerFillInputs(group.config.current_inputs, 2, 3, ctx);
    // group is moved from here on, so its data must be read through the vector. The selection is
    // taken from the size after the push.
    powerDraft.push_back(std::move(group));
    powerSelected = true;
    powerSel = powerDraft.size() - 1;
    statusText.clear();
}
