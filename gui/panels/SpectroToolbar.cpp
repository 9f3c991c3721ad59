// The spectrogram's toolbar row: style, Y unit, signal, frequency settings, colours, full scale.
#include <imgui.h>

#include <cmath>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/processing/SpectraCore.h"
#include "gui/canvas/EditLock.h"
#include "gui/panels/SpectroReadout.h"
#include "gui/panels/SpectroView.h"
#include "gui/panels/ToolbarFlow.h"

namespace gui {

using korvessan::trFmt;

namespace {

// Ends with SameLine, so the control drawn next stands beside the text.
void caption(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", text);
    ImGui::SameLine();
}

// A combo over translated choices; true with `index` set when the user chose one.
bool choose(const char* id, float width, const char* const* items, int count, int& index) {
    ImGui::SetNextItemWidth(width);
    bool chosen = false;
    // An index outside the list shows an empty preview instead of reading past the items.
    if (ImGui::BeginCombo(id, index >= 0 && index < count ? items[index] : "")) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(items[i], i == index)) {
                index = i;
                chosen = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// Zero steps make ImGui leave out the plus and minus buttons, so the whole width is the text
// field.
bool inputNumber(const char* id, float width, double& value, const char* format) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputDouble(id, &value, 0.0, 0.0, format);
}

// Entry 0 stands for no signal and entry i + 1 for channels[i], so the third channel is entry 3. A
// bound channel that is not in the list leaves current at 0 and shows the unbound text.
void signalCombo(SpectroPanel& panel, const std::vector<SpectroChannel>& channels, bool editable, std::string& notice) {
    int current = 0;
    if (panel.hasSignal)
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].channel == panel.signalChannel) {
                current = int(i) + 1;
                break;
            }
    gateEditable(editable);
    ImGui::SetNextItemWidth(116);
    const char* shown = current == 0 ? tr("（未绑定信号）") : trData(channels[size_t(current - 1)].label.c_str());
    int chosen = -1;
    if (ImGui::BeginCombo("##spec_ch", shown)) {
        if (ImGui::Selectable(tr("（未绑定信号）"), current == 0)) chosen = 0;
        for (size_t i = 0; i < channels.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable(trData(channels[i].label.c_str()), current == int(i) + 1)) chosen = int(i) + 1;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ungateEditable(editable);
    lockedTooltip(editable,
                  tr("一块频谱面板只绘制一条通道：\n频谱将一路信号展开到频率轴，两路信号叠入同一张色标图后无法区分。\n"
                     "也可从左侧信号列表拖入；两种方式修改的是同一份绑定。\n"
                     "仅接受模拟类通道（原始与派生）：数字位在环中以打包字存储，没有可供 FFT 使用的样本流。"));
    // An untouched combo leaves chosen at -1, which differs from 0, the request to unbind.
    if (!editable || chosen < 0) return;
    if (chosen > 0) {
        if (spectroApplySignal(panel, channels[size_t(chosen - 1)]))
            notice = trFmt("频谱面板已切换为「%s」：旧列全部丢弃（属于另一路信号的频谱）。", panel.signalName.c_str());
    } else if (panel.hasSignal) {
        // Runs only when a signal was bound, so picking the unbound entry again discards no data
        // and gives no notice.
        panel.hasSignal = false;
        panel.signalName.clear();
        spectroInvalidateData(panel);
        notice = tr("频谱面板已清空信号（其他面板不受影响）。");
    }
}

}  // namespace

// Edits the panel in place, section by section. drawSpectroPanel calls it before spectroStep, so a
// setting changed here is already in the panel when that frame's step runs.
void drawSpectroToolbar(SpectroPanel& panel, const std::vector<SpectroChannel>& channels, const ToolbarContext& toolbar,
                        bool editable, std::string& notice, double typeFullScale) {
    // Each next call gets the width of the caption plus that of the control, so a control's width
    // has to be changed in both places.
    RowFlow row;
    // Read before the style combo: after a switch, the rest of this row still follows the old
    // style until the next frame.
    const bool curve = panel.style == SpectroStyle::Curve;

    row.next(captionWidth(tr("样式")) + 120);
    caption(tr("样式"));
    const char* styles[] = {tr("瀑布图"), tr("频谱曲线")};
    int style = curve ? 1 : 0;
    if (choose("##spec_style", 120, styles, 2, style))
        panel.style = style == 1 ? SpectroStyle::Curve : SpectroStyle::Waterfall;
    itemTooltip(
        tr("瀑布图：时间×频率的色图；频谱曲线：只画最新一窗的频率×电平。\n"
           "两者共用同一套频率设置；切换样式不会清掉已经算好的列。"));

    if (curve) {
        row.next(captionWidth(tr("纵轴")) + 96);
        caption(tr("纵轴"));
        const char* units[] = {"dBFS", tr("幅值")};
        int unit = panel.yUnit == SpectroYUnit::Linear ? 1 : 0;
        if (choose("##spec_yunit", 96, units, 2, unit))
            panel.yUnit = unit == 1 ? SpectroYUnit::Linear : SpectroYUnit::Dbfs;
        itemTooltip(
            tr("dBFS：0 dB 为满量程，使用「地板/范围」；\n幅值：线性刻度，顶端为满量程，地板/范围不参与。\n"
               "两种单位只在频谱曲线样式下可选。"));
    }

    // Style and Y unit come before this, so they stay usable while nothing is configured; the
    // controls from the signal to the full scale do not. The flag is kept in a constant so that
    // beginInert and endInert see the same value.
    const bool unconfigured = !toolbar.configured;
    beginInert(unconfigured);

    row.next(116);
    signalCombo(panel, channels, editable, notice);

    row.next(captionWidth(tr("间隔")) + 96);
    caption(tr("间隔"));
    // The negated comparison catches NaN as well as zero and negative input, so each of these
    // becomes 1e-6; the value is checked only on an edit.
    if (inputNumber("##spec_res", 96, panel.resolutionHz, "%.4g") && !(panel.resolutionHz >= 1e-6))
        panel.resolutionHz = 1e-6;
    itemTooltip(
        tr("频谱上相邻两列的频率间隔（Hz）。它决定一个窗的时长（窗长 = 1 / 间隔），\n"
           "因此能否分辨靠得较近的两条谱线只取决于这一项。\nFFT 点数必须为 2 的幂，该设置会向更细的方向取整；\n"
           "实际使用的值显示在下方的灰色文字中，程序不会静默修改。"));

    row.next(captionWidth(tr("上限")) + 96);
    caption(tr("上限"));
    if (inputNumber("##spec_maxf", 96, panel.maxFreqHz, "%.4g")) {
        // Marks the limit as set by hand, even when the typed value is then raised to the minimum.
        panel.maxFreqChosen = true;
        if (!(panel.maxFreqHz >= 1e-6)) panel.maxFreqHz = 1e-6;
    }
    itemTooltip(
        tr("只关注低频时可将该项调小：程序会自动降采样（Zoom FFT），\n"
           "在相同运算量下 FFT 长度可缩短一个数量级，刷新率随之提高。\n"
           "该设置不提高频率分辨率（分辨率仍由窗长决定），只降低相同分辨率下的计算开销。\n"
           "设置值超过采样率的一半时会被直接拒绝，不会自动截断。"));

    size_t windowCount = 0;
    const SpectroWindowUi* windows = spectroWindowUi(windowCount);
    row.next(captionWidth(tr("窗")) + 116);
    caption(tr("窗"));
    const char* labels[4];
    for (size_t i = 0; i < windowCount && i < 4; ++i) labels[i] = tr(windows[i].label);
    // The window's numeric value is used as its position in the table, so the table must stay in
    // enum order. A value beyond the table is shown as the first entry, but panel.window changes
    // only on a choice.
    int window = uint32_t(panel.window) < windowCount ? int(panel.window) : 0;
    if (choose("##spec_win", 116, labels, int(windowCount), window)) panel.window = windows[size_t(window)].window;
    std::string windowTip = tr(windows[size_t(window)].tooltip);
    dsp::SpectraWindowInfo info;
    // The figures are read after the combo, so they describe a window chosen in this very frame;
    // if the lookup fails the tooltip keeps its plain text.
    if (dsp::spectraWindowInfo(panel.window, info))
        windowTip += "\n" + trFmt("相干增益 %.4f（读数要除掉它）· 主瓣约 %.0f 格宽 · 最大旁瓣 %.1f dB",
                                  info.coherentGain, info.mainLobeBins, info.sideLobeDb);
    itemTooltip(windowTip.c_str());

    // Floor and range have no effect on a linear curve, so just these two inputs are disabled; the
    // full scale after them stays active.
    const bool linearCurve = curve && panel.yUnit == SpectroYUnit::Linear;
    beginInert(linearCurve);
    row.next(captionWidth(tr("地板")) + 64);
    caption(tr("地板"));
    if (inputNumber("##spec_floor", 64, panel.dbFloor, "%.4g")) panel.repaint = true;
    itemTooltip(
        tr("色标最暗一格对应的 dB 值（0 = 满量程，参考值见旁边的「满量程」输入框）。\n"
           "更弱的数值一律绘制为最暗一格。修改此项不会重算 FFT，只重新着色。"));

    row.next(captionWidth(tr("范围")) + 64);
    caption(tr("范围"));
    if (inputNumber("##spec_span", 64, panel.dbRange, "%.4g")) {
        // Typing 3, or a NaN, gives 6 and a notice; a range of zero or less would leave
        // rgbaOfPower without a scale to divide by.
        if (!(panel.dbRange >= 6)) {
            panel.dbRange = 6;
            notice = trFmt("动态范围至少为 %.0f dB（更小时各格无法区分），已按 %.0f dB 生效。", 6.0, 6.0);
        }
        panel.repaint = true;
    }
    // Built after the correction above, so it names the range in force: floor -100 and range 80
    // read [-100, -20].
    const std::string spanTip =
        trFmt("从地板到色标最亮一格所跨的 dB 数。\n当前色标覆盖 [%.1f, %.1f] dB；右侧色带即该标尺。", panel.dbFloor,
              panel.dbFloor + panel.dbRange);
    itemTooltip(spanTip.c_str());
    endInert(linearCurve);

    row.next(captionWidth(tr("满量程")) + 96);
    caption(tr("满量程"));
    if (inputNumber("##spec_fs", 96, panel.fullScale, "%.6g")) {
        // Zero is a legal entry that selects the storage type's half range. Infinity passes the
        // first test, hence the second one.
        if (!(panel.fullScale >= 0) || !std::isfinite(panel.fullScale)) {
            panel.fullScale = 0;
            notice = tr("满量程仅接受正数或 0（0 = 使用该配置的存储类型半幅），已按 0 生效。");
        }
        panel.repaint = true;
    }
    // Must be read before another item is drawn, since ImGui reports the rectangle of the last
    // one; stored as left, top, width and height.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    panel.fullScaleRect = {a.x, a.y, b.x - a.x, b.y - a.y};
    const std::string fullScaleTip = trFmt(
        "本面板 dB 的参考值：0 dB 对应该处填写的数值（信号本身的单位）。\n填 0 表示使用该配置的存储类型半幅（当前为 "
        "%.6g）。\n修改此项只影响颜色与读数，不重算 FFT。",
        typeFullScale);
    itemTooltip(fullScaleTip.c_str());

    endInert(unconfigured);
}

}  // namespace gui
