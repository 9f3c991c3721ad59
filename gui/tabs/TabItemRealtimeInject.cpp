// The spike and power-signal injection sections of the realtime tab's sidebar.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/tabs/TabItemRealtime.h"

namespace {

// Passed to engine.sync after every post in both the spike and the power paths, so a click can
// hold up the drawing code while that call waits.
constexpr uint32_t kSyncMs = 2000;
// Caps how many digital rows the spike picker offers: a layout with 100 digital bits lists bits 0
// to 63.
constexpr uint32_t kMaxDigitalBits = 64;

// Empty text draws nothing, so callers can call this each frame before the engine has answered at
// all. The message goes through "%s" because a percent sign inside it would otherwise be read as a
// format.
void statusLine(const std::string& text, bool error) {
    if (text.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, gui::col(error ? gui::Role::Error : gui::Role::Success));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// TextDisabled does not wrap by itself, so a wrap position is pushed around it; 0 means the right
// edge of the content region. The push and pop must stay paired.
void disabledWrapped(const std::string& text) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", text.c_str());
    ImGui::PopTextWrapPos();
}

// Takes the untranslated catalogue key and translates it here, so callers must not pass text that
// has been through tr. The result also requires enabled, so a disabled button can never trigger an
// action, whatever ImGui reports.
bool fullButton(const char* label, bool enabled) {
    gui::beginInert(!enabled);
    const bool pressed = ImGui::Button(gui::tr(label), ImVec2(-1, 0));
    gui::endInert(!enabled);
    return pressed && enabled;
}

// A negative count is the convention for "held until restored"; zero and above print with one
// decimal, so 2.5 gives （剩 2.5 周期）.
std::string remainingText(double cycles) {
    return cycles < 0 ? std::string(gui::tr("（保持）")) : korvessan::trFmt("（剩 %.1f 周期）", cycles);
}

// The status block of the virtual power signal's injections in force.
void powerStatusBlock(const dsp::PowerInjectionStatus& s, const dsp::RunContext& context, bool acquiring) {
    // The figures mean something only while acquiring and with a valid status, so otherwise one
    // explanatory line replaces the whole block.
    if (!acquiring || !s.valid) {
        disabledWrapped(gui::tr("停止中：注入按钮禁用；开始采集后从下一帧起生效。"));
        return;
    }
    // Set by whichever of the three groups below prints something; if none does, the last line
    // says that the output is the base signal.
    bool any = false;
    // The test is != 0 rather than > 0 because a negative remainder means a held target, which
    // must be shown too.
    if (s.frequencyHeld || s.frequencyRamping || s.frequencyRemaining != 0) {
        any = true;
        disabledWrapped(s.frequencyRemaining < 0
                            ? korvessan::trFmt("频率目标 %.3f Hz（保持）", s.frequencyTarget)
                            : korvessan::trFmt("频率目标 %.3f Hz（剩 %.1f 周期）", s.frequencyTarget,
                                               s.frequencyRemaining));
    }
    std::string changes;
    for (size_t i = 0; i < 6; ++i) {
        // A channel whose count has reached 0 is still listed while its scale or phase differs
        // from the neutral 1 and 0, for example at scale 0.8 with nothing remaining.
        const bool active = s.channelHeld[i] || s.channelRemaining[i] != 0 || s.scale[i] != 1 || s.phaseDeg[i] != 0;
        if (!active) continue;
        // The loop covers six fixed channels while the context may name fewer, so the index is
        // checked and an unnamed channel shows as "?".
        const std::string name = i < context.analogNames.size() ? context.analogNames[i] : std::string("?");
        if (!changes.empty()) changes += "  ";
        // The held flag wins over the count: passing -1 makes remainingText print the hold
        // wording. A held channel at scale 0.2 and phase -30 reads "×0.20 ∠-30°（保持）".
        changes += korvessan::trFmt("%s ×%.2f ∠%.0f°", name.c_str(), s.scale[i], s.phaseDeg[i]) +
                   remainingText(s.channelHeld[i] ? -1 : s.channelRemaining[i]);
    }
    if (!changes.empty()) {
        any = true;
        disabledWrapped(gui::tr("基波：") + changes);
    }
    // Bounded by both the reported count and the array size, so a count larger than the array
    // cannot index past its end.
    for (uint32_t i = 0; i < s.harmonicCount && i < s.harmonics.size(); ++i) {
        const dsp::PowerHarmonicStatus& h = s.harmonics[i];
        any = true;
        const std::string left = h.remaining < 0 ? std::string(gui::tr("保持"))
                                                 : korvessan::trFmt("剩 %.1f 周期", h.remaining);
        disabledWrapped(korvessan::trFmt("%s %u 次：%.1f%% ∠%.0f°（%s）", gui::tr(h.voltage ? "电压" : "电流"), h.order,
                                         h.percent, h.phaseDeg, left.c_str()));
    }
    if (!any) disabledWrapped(gui::tr("当前没有注入，输出为基础信号。"));
}

// Shared by the fundamental and frequency blocks. The edits go straight into the caller's draft
// through the references, with no range check here.
void cyclesAndTransition(const char* cyclesId, double& cycles, const char* tauId, double& tau) {
    gui::formRowLabel(gui::tr("持续周期"));
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    ImGui::InputDouble(cyclesId, &cycles, 0, 0, "%.1f");
    gui::itemTooltip(gui::tr("0 = 一直保持到恢复/停止；单位是额定基波周期。"));
    gui::formRowLabel(gui::tr("过渡 ms"));
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    ImGui::InputDouble(tauId, &tau, 0, 0, "%.1f");
    gui::itemTooltip(gui::tr("这次变化用多少毫秒走完；0 = 瞬间阶跃。"));
}

// Edits the four draft rows in place; nothing reaches the engine until a button submits the draft.
// firstId keeps the row ids of the two tables apart: 0 to 3 for voltage, 16 to 19 for current.
// When BeginTable returns false, EndTable must not be called, hence the early return.
void harmonicTable(const char* id, std::array<dsp::PowerHarmonicInject, 4>& rows, int firstId) {
    if (!ImGui::BeginTable(id, 4, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn(gui::tr("阶次"), ImGuiTableColumnFlags_WidthFixed, ImGui::GetFontSize() * 3);
    ImGui::TableSetupColumn(gui::tr("幅%"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(gui::tr("相°"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(gui::tr("周期"), ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < 4; ++i) {
        dsp::PowerHarmonicInject& row = rows[size_t(i)];
        // The cell labels are the same on every row, so without this id the inputs of different
        // rows would collide in ImGui.
        ImGui::PushID(firstId + i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // InputInt needs a signed int, so the unsigned order is edited through a copy. Clamping
        // before the cast back matters: -3 becomes 0, the value for an unused row, instead of
        // wrapping to a huge order.
        int order = int(row.order);
        if (ImGui::InputInt("##order", &order, 0, 0)) row.order = uint32_t(std::max(order, 0));
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputDouble("##pct", &row.percent, 0, 0, "%.2f");
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputDouble("##ph", &row.phaseDeg, 0, 0, "%.1f");
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputDouble("##cyc", &row.cycles, 0, 0, "%.1f");
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

// Builds the command from the whole draft plus the kind and two flags. As the buttons use them,
// first means restore for the fundamental and frequency kinds, and second means clear for
// harmonics. The return value is only the result of sync; the engine's verdict arrives as an
// acknowledgement that drawPowerSection reads.
bool TabItemRealtime::submitPowerInjection(dsp::AcquisitionEngine& engine, dsp::PowerInjectKind kind, bool first,
                                           bool second) {
    engine.post(dsp::InjectPower{gui::powerCommandOf(powerDraft, kind, first, second)});
    return engine.sync(kSyncMs);
}

void TabItemRealtime::drawSpikeSection(dsp::AcquisitionEngine& engine, const dsp::RunContext& context,
                                       bool acquiring) {
    // Reset every frame so that a collapsed section does not leave the button's old position
    // behind; the button rectangle is filled in only when the section is open.
    spikeButtonRect = spikeHeaderRect = {-1, -1, -1, -1};
    const uint32_t bits = std::min(context.layout.digitalBits, kMaxDigitalBits);
    // The layout can shrink between frames, so picks that no longer exist go first; the preview
    // text and the injection below both read the list after this.
    gui::dropSpikePicksBeyond(spikePicks, context.layout.analogChannels, context.layout.digitalBits);
    spikePreview = gui::spikePicksPreview(spikePicks);
    const dsp::SpikeAck ack = engine.lastSpikeAck();
    // Comparing sequence numbers updates the text once per new acknowledgement instead of every
    // frame. This runs before the button is drawn, so the answer to a click shows up on a later
    // frame.
    if (ack.sequence != spikeAckSeen_) {
        spikeAckSeen_ = ack.sequence;
        spikeStatusError = !ack.ok;
        spikeStatus = ack.ok ? korvessan::trFmt("已注入：尖峰落在下一帧起的 %u 个采样点上，共 %u 路。", ack.longestSpike,
                                                ack.spikesQueued)
                             : ack.message;
    }
    // ImGui takes the id from the part after ###, so the open state does not depend on the
    // visible, translatable part.
    const bool open = ImGui::CollapsingHeader(gui::trLabel("信号注入###显示_信号注入").c_str());
    spikeHeaderRect = lastItemRect();
    if (!open) return;
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo(gui::trLabel("被注入通道##spike_channels").c_str(), spikePreview.c_str())) {
        // The tick state is worked out from spikePicks each frame rather than stored. Ticking
        // appends, so the list keeps the order of the clicks, and unticking removes every equal
        // entry.
        auto row = [&](bool analog, uint32_t i) {
            const SpikePick pick{analog, i};
            bool ticked = std::find(spikePicks.begin(), spikePicks.end(), pick) != spikePicks.end();
            // All checkboxes share the label "##pick"; the signal key separates them, including an
            // analog and a digital channel with the same index.
            ImGui::PushID(gui::signalKey(analog, i).c_str());
            if (ImGui::Checkbox("##pick", &ticked)) {
                if (ticked)
                    spikePicks.push_back(pick);
                else
                    std::erase(spikePicks, pick);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(gui::chanLabel(analog, i, context).c_str());
            ImGui::PopID();
        };
        for (uint32_t i = 0; i < context.layout.analogChannels; ++i) row(true, i);
        for (uint32_t i = 0; i < bits; ++i) row(false, i);
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted(gui::tr("点数"));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputInt("##spike_points", &spikePoints, 1, 10);
    gui::itemTooltip(gui::tr("注入持续的采样点数（不是帧数）：过采样为 2 时，一帧包含两个点。\n"
                             "每个点占一列；要让尖峰清晰可见，点数应大于一屏绘制的列数。"));
    ImGui::TextUnformatted(gui::tr("信号值"));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputDouble("##spike_value", &spikeValue, 0, 0, "%.6g");
    gui::itemTooltip(gui::tr("模拟通道：码值单位，与「模拟波形峰值」采用同一刻度；超出该存储类型的码值范围会被拒绝，"
                             "因为绘制出的尖峰高度将不等于设定值。\n数字通道：只接受 0 或 1，且只修改对应位，其余位仍按方波翻转。\n"
                             "两类通道同时选中时，信号值必须同时满足两边的要求。"));
    gui::beginInert(!acquiring);
    const bool pressed = ImGui::Button(gui::tr("注入信号"), ImVec2(-1, 0));
    // Must directly follow the button, since it records the rectangle of the last item drawn.
    spikeButtonRect = lastItemRect();
    gui::endInert(!acquiring);
    if (pressed && acquiring) {
        // One point count and one value apply to all ticked channels; spikeSpecsOf turns them into
        // the specs that are posted.
        engine.post(dsp::InjectSpikes{gui::spikeSpecsOf(spikePicks, spikePoints, spikeValue)});
        engine.sync(kSyncMs);
    }
    statusLine(spikeStatus, spikeStatusError);
    disabledWrapped(gui::tr("每次点击只注入一次：尖峰仅在本次采集中有效，按「停止」或重新开始后清除，且不会写入配置文件。"));
}

void TabItemRealtime::drawPowerSection(dsp::AcquisitionEngine& engine, const dsp::RunContext& context,
                                       const gui::AppConfig& applied, bool acquiring) {
    powerHeaderRect = {-1, -1, -1, -1};
    // A scripted request is cleared before it is submitted, so it runs once. It is handled ahead
    // of the collapsed check, so it works with the section closed, and ahead of the
    // acknowledgement read, so an answer already in shows in this same frame.
    if (scriptedPower.pending) {
        scriptedPower.pending = false;
        submitPowerInjection(engine, scriptedPower.kind, scriptedPower.first, scriptedPower.second);
    }
    const dsp::PowerInjectAck ack = engine.lastPowerInjectAck();
    if (ack.sequence != powerAckSeen_) {
        powerAckSeen_ = ack.sequence;
        // Indexed by ack.kind, so the order of these texts must follow the numeric order of the
        // kinds; a new kind needs an entry here and a higher bound in the check below.
        static const char* const kQueued[] = {"已排入：基波目标从下一帧起生效。", "已排入：谐波表从下一帧起生效。",
                                              "已排入：频率目标从下一帧起生效。", "已排入：全部恢复从下一帧起生效。"};
        if (!ack.ok) {
            powerStatus = ack.message;
            powerStatusError = true;
        } else if (ack.kind < 4) {
            powerStatus = gui::tr(kQueued[ack.kind]);
            powerStatusError = false;
        }
    }
    const bool open = ImGui::CollapsingHeader(gui::trLabel("电力信号配置###显示_电力信号配置").c_str());
    powerHeaderRect = lastItemRect();
    if (!open) return;
    const dsp::PowerSignalConfig& p = applied.power;
    // Converts sine peaks to RMS: 141.4 Vpk divided by 1.4142 shows as 100.0 Vrms.
    const double root2 = std::sqrt(2.0);
    disabledWrapped(korvessan::trFmt("基础：%.0f Hz · %s · U %.1f Vpk / %.1f Vrms · I %.2f Apk / %.2f Arms", p.nominalHz,
                                     gui::tr(p.wiring == dsp::PowerWiring::FourWire ? "星接（四线制）" : "角接（三线制）"),
                                     p.voltagePeak, p.voltagePeak / root2, p.currentPeak, p.currentPeak / root2));
    powerStatusBlock(engine.powerInjectionStatus(), context, acquiring);
    statusLine(powerStatus, powerStatusError);

    ImGui::PushID("##pa_fund_block");
    gui::sectionText(gui::tr("基波注入"));
    gui::formRowLabel(gui::tr("对象"));
    const char* targets[] = {gui::tr("电压"), gui::tr("电流"), gui::tr("两者")};
    // The clamp keeps the index inside the three-entry targets array. It changes only the local
    // copy: a stored 5 displays as the third choice, and the draft is written only when the user
    // picks something.
    int target = std::min<int>(powerDraft.target, 2);
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    if (ImGui::Combo("##pa_fund_group", &target, targets, 3)) powerDraft.target = uint8_t(target);
    if (ImGui::BeginTable("##pa_fund", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(gui::tr("相"));
        ImGui::TableSetupColumn(gui::tr("幅值倍率"));
        ImGui::TableSetupColumn(gui::tr("相位偏移°"));
        ImGui::TableHeadersRow();
        for (int i = 0; i < 3; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(i == 0 ? "A" : i == 1 ? "B" : "C");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            ImGui::InputDouble("##scale", &powerDraft.scale[size_t(i)], 0, 0, "%.3f");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            ImGui::InputDouble("##phase", &powerDraft.phaseDeg[size_t(i)], 0, 0, "%.1f");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    cyclesAndTransition("##pa_fund_cycles", powerDraft.fundamentalCycles, "##pa_fund_tau",
                        powerDraft.fundamentalTransitionMs);
    // Gives each phase a line with the magnitude and angle worked out from its draft values; a
    // phase for which superposedPhasor returns false gets no line.
    for (size_t i = 0; i < 3; ++i) {
        double magnitude = 0, angle = 0;
        if (gui::superposedPhasor(powerDraft.scale[i], powerDraft.phaseDeg[i], magnitude, angle))
            ImGui::TextDisabled("%s", korvessan::trFmt("相 %c 等效叠加 %.3f 倍 @ %.1f°", char('A' + i), magnitude, angle)
                                          .c_str());
    }
    if (fullButton("注入基波", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::Fundamental, false, false);
    // Same kind as the inject button; only the first flag turns it into a restore.
    if (fullButton("恢复基波", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::Fundamental, true, false);
    disabledWrapped(gui::tr("填的是“加完以后的结果”：幅值倍率 1 = 不变，0.2 = 跌到 20%，1.2 = 升到 120%；相位相对基础基波。"
                            "持续 0 = 保持到恢复/停止。"));
    ImGui::PopID();

    gui::sectionText(gui::tr("谐波注入"));
    // BeginTabItem is true only for the selected tab, so one table is drawn at a time. The rows of
    // the other tab stay in the draft, and the buttons below submit from that whole draft.
    if (ImGui::BeginTabBar("##pa_harm_tabs")) {
        if (ImGui::BeginTabItem(gui::tr("电压谐波"))) {
            harmonicTable("##pa_hv", powerDraft.harmonics.voltage, 0);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(gui::tr("电流谐波"))) {
            harmonicTable("##pa_hi", powerDraft.harmonics.current, 16);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (fullButton("注入谐波", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::Harmonics, false, false);
    // Clearing uses the second flag, unlike the restore buttons, which use the first.
    if (fullButton("清除谐波", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::Harmonics, false, true);
    disabledWrapped(gui::tr("阶次 0 = 这一行不用；幅值是相对基础基波峰值的百分比；相位相对同一路基波，5 次自然成负序、"
                            "7 次成正序。每条按自己的持续周期消失，0 = 一直保持。"));

    ImGui::PushID("##pa_freq_block");
    gui::sectionText(gui::tr("频率注入"));
    gui::formRowLabel(gui::tr("目标频率（Hz）"));
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    ImGui::InputDouble("##pa_freq_target", &powerDraft.frequencyHz, 0, 0, "%.4f");
    // Shows the target's offset from the applied nominal frequency, with its sign: 50.5 on a 50 Hz
    // base reads +0.500 Hz.
    disabledWrapped(korvessan::trFmt("相对基础频率 %+.3f Hz；超出额定 ±10 Hz 时不出数（这是本分析器的声明范围）。",
                                     powerDraft.frequencyHz - p.nominalHz));
    cyclesAndTransition("##pa_freq_cycles", powerDraft.frequencyCycles, "##pa_freq_tau",
                        powerDraft.frequencyTransitionMs);
    if (fullButton("注入频率", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::Frequency, false, false);
    if (fullButton("恢复基频", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::Frequency, true, false);
    disabledWrapped(gui::tr("频率变化只改指针转速，不重置相位；过渡 0 = 瞬间改转速，指针位置仍然连续。持续 0 = 一直保持到恢复/停止。"));
    ImGui::PopID();

    // The kind alone carries the meaning here, so both flags stay false.
    if (fullButton("全部恢复", acquiring)) submitPowerInjection(engine, dsp::PowerInjectKind::RestoreAll, false, false);
    disabledWrapped(gui::tr("注入只在本次采集有效；停止或重新开始后回到基础信号。预设留在界面上，不写入配置文件。"));
}
