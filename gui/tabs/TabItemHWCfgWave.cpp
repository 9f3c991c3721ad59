// The virtual device's section of the hardware form: periodic wave or three-phase signal, digital
// square waves and noise.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/sources/VirtualDevice.h"
#include "gui/tabs/HwFormRules.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/TabItemHWCfg.h"

using gui::hw::coloredWrapped;
using gui::hw::muted;
using gui::hw::tooltip;

namespace {

// Edits the value in place, so callers can ignore the returned change flag. Steps of 0 hide the
// plus and minus buttons. No limits are applied here; the wave and noise settings are tested at
// the end of drawDigitalAndNoise.
bool doubleField(const char* id, double& value, const char* format, float width) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputDouble(id, &value, 0, 0, format);
}

}  // namespace

// One-line description built from the draft, so it also reflects edits that have not been applied.
// Class 1 is the three-phase signal and every other value reads as periodic. %.4g keeps four
// significant digits: a peak of 311.127 is shown as 311.1.
std::string TabItemHWCfg::waveSummary() const {
    std::string text = draft.signalClass == 1
                           ? korvessan::trFmt("三相电力 · %.4g Hz · %.4g V / %.4g A", draft.power.nominalHz,
                                              draft.power.voltagePeak, draft.power.currentPeak)
                           : korvessan::trFmt("周期波形 · %s · %.4g Hz · 峰值 %.4g",
                                              gui::tr(draft.waveShape == dsp::kWaveSine ? "正弦波" : "三角波"),
                                              draft.waveFreqHz, draft.waveAmplitude);
    if (draft.noise.enabled) text += gui::tr(" · 随机信号开");
    return text;
}

// Edits go straight into the draft. The class picks one of two forms, and the digital and noise
// part follows for both. The class is tested after the combo, so the form follows a new choice
// within the same frame.
void TabItemHWCfg::drawWaveSection() {
    formLabel(gui::tr("信号类型"));
    const char* classes[] = {gui::tr("周期波形"), gui::tr("三相电力信号")};
    int row = draft.signalClass == 1 ? 1 : 0;
    ImGui::SetNextItemWidth(wideFieldWidth);
    // The row number doubles as the class value, so the order of the two entries must stay: 0
    // periodic, 1 three-phase.
    if (ImGui::Combo("##signal_class", &row, classes, 2)) gui::setSignalClass(draft, uint8_t(row));
    rememberItemCentre("signal-class");
    tooltip(
        gui::tr("周期波形：现有三角/正弦波形，适合频谱与触发。\n三相电力信号：固定 6 路（三相电压 + "
                "三相电流），只允许有符号类型；\n"
                "基础量在这一页配，运行中的谐波/基波/频率注入在「波形显示」页侧栏。"));
    if (draft.signalClass == 1)
        drawPowerSignal();
    else
        drawPeriodicWave();
    drawDigitalAndNoise();
}

void TabItemHWCfg::drawPowerSignal() {
    // A reference into the draft, so each field below changes the configuration directly.
    dsp::PowerSignalConfig& p = draft.power;
    const ImGuiStyle& style = ImGui::GetStyle();
    formLabel(gui::tr("接线方式"));
    const char* wirings[] = {gui::tr("角接（三线制，线电压）"), gui::tr("星接（四线制，相电压）")};
    int wiring = p.wiring == dsp::PowerWiring::ThreeWire ? 0 : 1;
    // The first entry has to fit unclipped: its text, two paddings and the square arrow button,
    // whose side is the frame height. A text of 180 with padding 4 and frame height 20 needs 208.
    // wideFieldWidth is the lower limit.
    ImGui::SetNextItemWidth(std::max(
        wideFieldWidth, ImGui::CalcTextSize(wirings[0]).x + 2 * style.FramePadding.x + ImGui::GetFrameHeight()));
    if (ImGui::Combo("##wiring", &wiring, wirings, 2))
        gui::setPowerWiring(draft, wiring == 0 ? dsp::PowerWiring::ThreeWire : dsp::PowerWiring::FourWire);
    tooltip(
        gui::tr("角接 / 三线制：三路电压是线电压，线电流之和必须为 0，没有零序。\n"
                "星接 / 四线制：三路电压是相电压，零序做成三相共模（中性线电流 = 3×I0）。\n"
                "这里必须与电力分析里的「角接 / 星接」一致。"));

    formLabel(gui::tr("相序"));
    const char* orders[] = {"ABC", "ACB"};
    // The draft keeps the order in lower case while the list shows capitals. Anything other than
    // "acb" selects the ABC row, and the draft is rewritten only when an entry is picked.
    int order = p.phaseOrder == "acb" ? 1 : 0;
    ImGui::SetNextItemWidth(wideFieldWidth);
    if (ImGui::Combo("##phase_order", &order, orders, 2)) p.phaseOrder = order == 1 ? "acb" : "abc";

    formLabel(gui::tr("基波频率"));
    const char* nominal[] = {"50 Hz", "60 Hz"};
    // Only exactly 60 selects the second row. As with the phase order, the stored frequency
    // changes only when an entry is picked.
    int hz = p.nominalHz == 60 ? 1 : 0;
    ImGui::SetNextItemWidth(wideFieldWidth);
    if (ImGui::Combo("##nominal_freq", &hz, nominal, 2)) p.nominalHz = hz == 1 ? 60 : 50;

    formLabel(gui::tr("电压峰值（V）"));
    doubleField("##v_peak", p.voltagePeak, "%.6g", narrowFieldWidth);
    ImGui::SameLine();
    // Peak to RMS for a sine: 311.127 / 1.41421 gives about 220.000 V.
    muted(korvessan::trFmt("≈ %.3f V RMS（峰值 ÷ √2）", p.voltagePeak / std::sqrt(2.0)));
    formLabel(gui::tr("电流峰值（A）"));
    doubleField("##i_peak", p.currentPeak, "%.6g", narrowFieldWidth);
    ImGui::SameLine();
    muted(korvessan::trFmt("≈ %.3f A RMS（峰值 ÷ √2）", p.currentPeak / std::sqrt(2.0)));
    formLabel(gui::tr("电流滞后电压（°）"));
    doubleField("##current_lag", p.currentLagDeg, "%.3f", narrowFieldWidth);
    ImGui::SameLine();
    // The lag is in degrees and std::cos takes radians. A lag of 30° gives 0.866, and so does
    // -30°, because the cosine drops the sign; only the sign of Q tells them apart.
    muted(korvessan::trFmt("正值 = 感性（Q > 0）；等效功率因数 ≈ %.3f", std::cos(p.currentLagDeg * M_PI / 180.0)));

    // Read after the wiring combo, so a switch takes effect on the fields below in the same frame.
    const bool threeWire = p.wiring == dsp::PowerWiring::ThreeWire;
    // In three-wire mode the zero-sequence fields are greyed out but still drawn, so the form does
    // not jump. EndDisabled is needed in both cases, since BeginDisabled pushes a level even when
    // its argument is false.
    ImGui::BeginDisabled(threeWire);
    formLabel(gui::tr("零序电压峰值（V）"));
    doubleField("##v0_peak", p.zeroSeqVoltagePeak, "%.6g", narrowFieldWidth);
    formLabel(gui::tr("零序电流峰值（A）"));
    doubleField("##i0_peak", p.zeroSeqCurrentPeak, "%.6g", narrowFieldWidth);
    formLabel(gui::tr("零序相位差（°）"));
    doubleField("##zero_phase", p.zeroSeqAngleDeg, "%.3f", narrowFieldWidth);
    ImGui::EndDisabled();
    formFieldCol();
    muted(gui::tr(threeWire ? "三线制没有零序通路：线电压不含零序、线电流之和必须为 0。"
                            : "零序是三相同相叠加的共模量；中性线电流 = 3×I0。"));

    const double rate = gui::effectiveSampleRate(draft);
    formFieldCol();
    muted(korvessan::trFmt("等效采样率 %.0f Hz；电力分析建议不低于 10 kHz。", rate));
    // The shortcut is offered only for a positive rate below 10 kHz, and it needs a positive
    // commRate because the new ratio is worked out from it. The rate read above is not refreshed,
    // so the texts show the new value from the next frame.
    if (rate > 0 && rate < 10000 && draft.commRate > 0) {
        ImGui::SameLine();
        if (ImGui::SmallButton(gui::trLabel("设为 10 kS/s##set_10k").c_str()))
            draft.overSample = gui::tenKiloSampleRatio(draft.commRate);
    }
    // The highest order is the largest whole multiple of the fundamental that does not exceed half
    // the sampling rate. At 10000 Hz that is 5000 / 50 = 100, or 5000 / 60 = 83.3, cut to 83. The
    // test keeps a zero frequency out of the division.
    if (rate > 0 && p.nominalHz > 0) {
        formFieldCol();
        muted(
            korvessan::trFmt("当前采样率下最高可用谐波次数约 %u 次。", unsigned(std::trunc(rate * 0.5 / p.nominalHz))));
    }
    // The line and its button exist only while frames are discarded at start, so setting the count
    // to 0 removes both from the next frame on. Without a positive commRate the duration is shown
    // as 0 instead of being divided by it.
    if (draft.warmupFrames != 0) {
        formFieldCol();
        muted(korvessan::trFmt("启动丢弃 %u 帧（约 %.3f s）；虚拟硬件测试可设为 0。", draft.warmupFrames,
                               draft.commRate > 0 ? draft.warmupFrames / draft.commRate : 0.0));
        ImGui::SameLine();
        if (ImGui::SmallButton(gui::trLabel("设为 0##warmup_zero").c_str())) draft.warmupFrames = 0;
    }
}

// Form for the periodic class: the base wave first, then a table of extra sine components that are
// added to it.
void TabItemHWCfg::drawPeriodicWave() {
    formLabel(gui::tr("模拟波形形状"));
    const char* shapes[] = {gui::tr("三角波"), gui::tr("正弦波")};
    int shape = draft.waveShape == dsp::kWaveSine ? 1 : 0;
    ImGui::SetNextItemWidth(wideFieldWidth);
    // The row number is stored as the shape code. The list order therefore has to follow the dsp
    // codes, with the sine in row 1; a reordered or longer list would need a mapping here.
    if (ImGui::Combo("##wave_kind", &shape, shapes, 2)) draft.waveShape = uint8_t(shape);
    tooltip(
        gui::tr("三角波：奇次谐波按 1/n² 衰减，频谱呈多根谱线，适合验证多谱线场景。\n"
                "正弦波：频谱只有一根谱线，是验证频谱面板最干净的信号。\n"
                "以下注入的谐波均按正弦计算：谐波即各次正弦分量，若也按三角波成形，将不构成任何已知信号。"));
    formLabel(gui::tr("模拟波形峰值"));
    doubleField("##wave_amplitude", draft.waveAmplitude, "%.6g", narrowFieldWidth);
    formLabel(gui::tr("模拟波形频率（Hz）"));
    doubleField("##wave_freq_hz", draft.waveFreqHz, "%.6g", narrowFieldWidth);
    formLabel(gui::tr("模拟通道相位差（周期）"));
    doubleField("##wave_phase_step", draft.wavePhaseStep, "%.3f", narrowFieldWidth);
    tooltip(gui::tr("相邻模拟通道的相位偏移；1.0 表示一个完整周期。"));

    gui::sectionText(gui::tr("谐波注入（阶次填 0 表示不使用该槽位）"));
    tooltip(gui::tr(
        "第 n 次谐波的频率是基波的 n 倍；其峰值与基波峰值相加，可能超出数据类型的量程（会被削顶，下方以红字标出）。\n"
        "相位以该次谐波的周期计；通道相位差对第 n 次谐波按 n 倍移动，因此每一路都是同一波形在时间上的平移。"));
    const ImGuiStyle& style = ImGui::GetStyle();
    // EndTable may be called only when BeginTable returned true, which is why it sits inside this
    // block.
    if (ImGui::BeginTable("##harmonics", 5, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed,
                                ImGui::CalcTextSize("#1").x + 2 * style.ItemSpacing.x);
        ImGui::TableSetupColumn(gui::tr("阶次"), ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableSetupColumn(gui::tr("峰值"), ImGuiTableColumnFlags_WidthFixed, 110);
        ImGui::TableSetupColumn(gui::tr("相位"), ImGuiTableColumnFlags_WidthFixed, 110);
        ImGui::TableSetupColumn("##hz", ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < draft.harmonics.size(); ++i) {
            // Each row edits one slot of the draft in place. The slots stay in the list when
            // unused; an order of 0 marks them as off.
            dsp::WaveHarmonic& h = draft.harmonics[i];
            // The fields have the same labels in every row, so the row index has to be part of
            // their ImGui IDs. Without it, the rows would share one ID per column and editing them
            // would conflict.
            ImGui::PushID(int(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(gui::col(gui::Role::TextMuted), "%zu", i + 1);
            ImGui::TableNextColumn();
            // InputInt works on a signed int, so a larger stored order is capped for display:
            // 3000000000 would otherwise turn negative. It is written back only after an edit,
            // with negative input becoming 0, the unused mark. The fast step of 2 leads from one
            // odd order to the next, such as 3 to 5.
            int order = int(std::min<uint32_t>(h.order, INT32_MAX));
            ImGui::SetNextItemWidth(-1);
            if (ImGui::InputInt("##order", &order, 1, 2)) h.order = uint32_t(std::max(order, 0));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            ImGui::InputDouble("##amp", &h.amplitude, 0, 0, "%.6g");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            ImGui::InputDouble("##phase", &h.phase, 0, 0, "%.3f");
            ImGui::TableNextColumn();
            // Order 0 is off and order 1 is the fundamental itself, so only higher orders get a
            // frequency: order 5 of a 50 Hz wave shows 250 Hz.
            if (h.order > 1 && draft.waveFreqHz > 0) {
                ImGui::AlignTextToFramePadding();
                muted(korvessan::trFmt("= %.0f Hz", h.order * draft.waveFreqHz));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

// Common tail of both signal classes. After the fields it tests the current draft in every frame,
// so a rejected combination shows its message while the user is still editing, before anything is
// applied.
void TabItemHWCfg::drawDigitalAndNoise() {
    formLabel(gui::tr("数字翻转频率（Hz）"));
    doubleField("##digital_flip_hz", draft.digitalFlipHz, "%.6g", narrowFieldWidth);
    formLabel(gui::tr("数字通道相位差（周期）"));
    doubleField("##digital_phase_step", draft.digitalPhaseStep, "%.3f", narrowFieldWidth);
    tooltip(gui::tr("每个数字通道为方波，后半周期为低电平；相位差决定各通道的翻转顺序。"));

    dsp::NoiseConfig& noise = draft.noise;
    gui::sectionText(gui::tr("随机信号（只加在模拟通道上）"));
    formFieldCol();
    ImGui::Checkbox(gui::trLabel("注入随机信号##noise_on").c_str(), &noise.enabled);
    tooltip(
        gui::tr("只有勾选时随机信号才起作用，且完全可复现：每个偏移由种子、通道与采样序号算出，\n"
                "所以录波、回放、频谱与触发看到的都是同一串带噪声的字节。"));
    formLabel(gui::tr("噪声上限"));
    doubleField("##noise_hi", noise.hi, "%.6g", narrowFieldWidth);
    // Formatted anew in each frame, so the two numbers in the tooltip follow the fields. A peak of
    // 30000 with an upper limit of 3000 reads 30000 + 3000, which is more than the 32767 a signed
    // 16-bit sample can hold.
    tooltip(korvessan::trFmt(
        "单位与「模拟波形峰值」相同（量化前的码值）。校验的是波形最坏值加噪声最坏值：当前为 %.0f + %.0f，"
        "需与该数据类型的量程比较。\n叠加后超出量程会在「应用配置」时被拒绝：削顶会生成一条看似正常的平线，"
        "链路上不会报任何错误。",
        draft.waveAmplitude, noise.hi));
    formLabel(gui::tr("噪声下限"));
    doubleField("##noise_lo", noise.lo, "%.6g", narrowFieldWidth);
    tooltip(
        gui::tr("无符号类型（Uint16 / Uint32）无法表示负的下限：\n该类型波形已移至 [0, 2×峰值]，负值会直接越界。\n"
                "如需负偏移，请改用有符号类型，或将下限设为 0 以生成单极性噪声。"));

    formLabel(gui::tr("噪声种子"));
    // The seed is unsigned 64-bit but is edited as a signed number, so values above INT64_MAX are
    // shown as that limit. The stored seed stays intact unless the field is edited; a negative
    // entry becomes 0.
    long long seed = static_cast<long long>(std::min<uint64_t>(noise.seed, INT64_MAX));
    ImGui::SetNextItemWidth(narrowFieldWidth);
    if (ImGui::InputScalar("##noise_seed", ImGuiDataType_S64, &seed, nullptr, nullptr, "%lld"))
        noise.seed = seed < 0 ? 0 : uint64_t(seed);
    tooltip(
        gui::tr("「重掷」会写入一个新种子；完成后同一配置仍产生同一序列：\n其他人使用该文件可复现完全相同的毛刺。\n"
                "种子保存在配置文件中，因此分享该文件即可复现同一序列。"));
    ImGui::SameLine();
    // Writes one new number into the draft; after that the noise is as repeatable as with a typed
    // seed.
    if (ImGui::Button(gui::trLabel("重掷##noise_reroll").c_str())) noise.seed = gui::rerollNoiseSeed();

    formLabel(gui::tr("被注入通道"));
    const std::string preview = noise.channels.empty()
                                    ? std::string(gui::tr("没选通道"))
                                    : korvessan::trFmt("已选 %u 路", unsigned(noise.channels.size()));
    ImGui::SetNextItemWidth(wideFieldWidth);
    if (ImGui::BeginCombo("##noise_channels", preview.c_str())) {
        // Indices are stored from 0 while the fallback labels count from 1, so index 0 appears as
        // CH1.
        for (uint32_t i = 0; i < draft.analogCount; ++i) {
            // The conditional produces a temporary string, which the const reference keeps alive
            // for this pass of the loop. The size test covers a name list shorter than the channel
            // count; such a channel gets the CH label, as does one with an empty name.
            const std::string& name = i < draft.analogNames.size() ? draft.analogNames[i] : std::string();
            const std::string label = name.empty() ? korvessan::trFmt("CH%u", i + 1) : name;
            bool ticked = dsp::noiseSelected(noise, i);
            // Two channels may carry the same name, so the index keeps their checkbox IDs apart.
            ImGui::PushID(int(i));
            // ticked is a copy, so the list has to be updated by hand. A tick appends, which
            // leaves the list in the order of ticking: channel 3, then channel 0 gives {3, 0}.
            // Clearing removes every entry with that index.
            if (ImGui::Checkbox(label.c_str(), &ticked)) {
                if (ticked)
                    noise.channels.push_back(i);
                else
                    noise.channels.erase(std::remove(noise.channels.begin(), noise.channels.end(), i),
                                         noise.channels.end());
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (noise.enabled && noise.channels.empty()) {
        formFieldCol();
        coloredWrapped(gui::Role::Warning,
                       gui::tr("已勾选随机信号但未选择任何通道：应用将被拒绝，因为数据不会发生变化。"));
    }
    const double rate = gui::effectiveSampleRate(draft);
    formFieldCol();
    ImGui::TextUnformatted(korvessan::trFmt("等效采样率 %.0f Hz", rate).c_str());
    ImGui::SameLine();
    // The upper bound is half the sampling rate: 10000 Hz leaves the range (0, 5000).
    muted(korvessan::trFmt("频率可用区间 (0, %.0f) Hz", rate / 2));

    // Scratch layout for the two checks below, dropped on return. Its sync word is fixed here
    // rather than taken from the form.
    dsp::FrameLayout layout;
    layout.syncWord = 0x5A5A5A5A;
    std::string error;
    // Both checks need a complete layout. If the draft does not give one, the section ends here
    // without showing the error text.
    if (!gui::buildFrameLayout(draft, layout, error)) return;
    const dsp::WaveConfig wave = gui::waveOf(draft);
    if (!dsp::VirtualDevice::checkWave(wave, layout, error)) {
        formFieldCol();
        coloredWrapped(gui::Role::Error, error);
    }
    // Runs even when the wave check has failed, so both messages can appear together. The shared
    // error string can be reused because the first message has already been drawn.
    if (!dsp::VirtualDevice::checkNoise(wave, noise, layout, error)) {
        formFieldCol();
        coloredWrapped(gui::Role::Error, error);
    }
}
