/*
 * Draws a terminal that sends bytes to the acquisition device and shows what comes back. Each
 * frame first rules out playback, a missing source and unsupported device kinds, then services the
 * terminal, and only then lays out the options, the display and the send area. The periodic status
 * returned by that service call is handed to every section, so they agree within the frame.
 * Controls edit the terminal's state directly, while sending, clearing and the raw mode also
 * involve the engine. A second callback stops periodic sending when the panel is left.
 */
#include "gui/panels/DataTerminalView.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/sources/ByteSource.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/PanelKindOps.h"
#include "gui/panels/DataTerminalViewDisplay.h"
#include "gui/panels/DataTerminalViewModel.h"

namespace gui {

namespace {

constexpr float kFieldWidth = 110;
constexpr float kSplitter = 5;

// A translated label with an identity that survives a language switch.
std::string labelId(const char* text, const char* id) { return std::string(text) + "###" + id; }

// The text is drawn unformatted, so a "%" in device details or messages is shown as it is.
void disabledWrapped(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void colouredWrapped(Role role, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(role));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A field label as disabled text, the field on the same line.
void fieldLabel(const char* text) {
    ImGui::TextDisabled("%s", text);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kFieldWidth);
}

// A share from a layout or a drag, kept finite and within its bounds.
double boundedShare(double share, double lo, double hi, double fallback) {
    // The finite check comes first because a NaN passes through clamp unchanged. For the sidebar,
    // 0.9 becomes 0.6, while NaN or infinity becomes the fallback 0.34.
    return std::isfinite(share) ? std::clamp(share, lo, hi) : fallback;
}

bool encodingCombo(const char* scope, bool& hex) {
    static const char* const kEncodings[] = {"UTF-8", "HEX"};
    // The receive and send combos share the "##mode" id; the pushed scope keeps them apart.
    ImGui::PushID(scope);
    int index = hex ? 1 : 0;
    const bool changed = ImGui::Combo("##mode", &index, kEncodings, 2);
    if (changed) hex = index == 1;
    ImGui::PopID();
    return changed;
}

void receiveSection(DataTerminalState& state, dsp::AcquisitionEngine& engine, const ToolbarContext& c) {
    // The checkbox works on a copy: the mode in use belongs to the toolbar context and is changed
    // only through terminalSetRawMode.
    bool raw = c.terminalRawMode;
    beginInert(c.running);
    // Besides the inert drawing, the running state is tested again, so a click during acquisition
    // changes nothing.
    if (ImGui::Checkbox(labelId(tr("接收裸数据"), "sa_raw").c_str(), &raw) && !c.running)
        terminalSetRawMode(state, engine, raw);
    endInert(c.running);
    itemTooltip(c.running ? tr("采集运行中不能切换：先按「停止」。")
                          : tr("勾上后「开始」只把字节原样收进来：不解析帧、不画波形、也不看低端超时。"));
    fieldLabel(tr("显示编码"));
    // Pending text is dropped only when the encoding really changes, so output begun in one
    // encoding is not continued in the other.
    if (encodingCombo("rx_mode", state.rxHex)) dropPendingText(state);
    ImGui::Checkbox(labelId(tr("时间戳"), "sa_stamp").c_str(), &state.rxTimestamp);
    ImGui::Checkbox(labelId(tr("自动滚动"), "sa_autoscroll").c_str(), &state.autoscroll);
    fieldLabel(tr("缓存上限 (KB)"));
    // Limited before the cast, since a large unsigned value could turn negative as an int. The
    // stored value is written only on an edit, when a typed 3 becomes 8.
    int kb = int(std::min<uint32_t>(state.maxKb, 65536));
    if (ImGui::InputInt("##sa_kb", &kb, 1, 100)) state.maxKb = uint32_t(std::clamp(kb, 8, 65536));
    if (ImGui::Button(labelId(tr("清空显示"), "sa_clear").c_str())) terminalClear(state, engine);
    // Offered only while the display is not following its end.
    if (!state.follow) {
        ImGui::SameLine();
        if (ImGui::SmallButton(labelId(tr("回到底部"), "sa_bottom").c_str())) state.follow = true;
    }
    ImGui::TextDisabled("%s", tr("HEX 按接收块分行"));
}

// `periodicActive` is whether sending is under way, as the engine's status tells it;
// `state.periodic` is only the user's tick. While sending is under way, the tick and the period
// are locked, but the encoding and line ending stay editable.
void sendSection(DataTerminalState& state, bool periodicActive) {
    fieldLabel(tr("发送编码"));
    encodingCombo("tx_mode", state.txHex);
    // Line endings are offered for text only.
    if (!state.txHex) {
        fieldLabel(tr("行尾"));
        const char* endings[] = {tr("无换行"), "CR", "LF", "CRLF"};
        int ending = std::clamp(int(state.lineEnding), 0, 3);
        if (ImGui::Combo("##sa_le", &ending, endings, 4)) state.lineEnding = dsp::TerminalLineEnding(ending);
    }
    beginInert(periodicActive);
    bool periodic = state.periodic;
    if (ImGui::Checkbox(labelId(tr("定时发送"), "sa_periodic").c_str(), &periodic) && !periodicActive)
        state.periodic = periodic;
    fieldLabel(tr("周期 (ms)，最小 20"));
    // Shown as at most 3600000 ms, one hour. An edit is held between 20 and that limit, so a typed
    // 5 becomes 20.
    int period = int(std::min<uint32_t>(state.periodMs, 3600000));
    if (ImGui::InputInt("##sa_period", &period, 1, 100) && !periodicActive)
        state.periodMs = uint32_t(std::clamp(period, 20, 3600000));
    endInert(periodicActive);
}

void statusSection(const DataTerminalState& state, dsp::AcquisitionEngine& engine, const ToolbarContext& c,
                   const dsp::TerminalPeriodicStatus& periodic) {
    if (!c.deviceDetail.empty()) disabledWrapped(c.deviceDetail);
    if (c.sourceKind == uint8_t(dsp::DeviceKind::Virtual)) {
        // The channel index counts from zero and is negative when none is set; the text adds one,
        // so index 3 reads CH4.
        disabledWrapped(c.infoChannel >= 0 && !c.terminalRawMode
                            ? korvessan::trFmt("虚拟硬件回环：发送内容会封成信息帧写进 CH%u，并从上面显示回来。",
                                               unsigned(c.infoChannel + 1))
                            : std::string(tr("虚拟硬件没有下发通道：发送内容会被丢弃。")));
    } else if (c.sourceKind == uint8_t(dsp::DeviceKind::Tcp) && !c.terminalRawMode) {
        disabledWrapped(tr("普通波形模式下发送，设备回包会按帧解析；确认设备不回话再发。"));
    }
    // The received count comes from the engine, the sent count from this terminal's own state.
    ImGui::TextUnformatted(korvessan::trFmt("RX %llu B｜TX %llu B",
                                            (unsigned long long)engine.terminalRawReceivedBytes(),
                                            (unsigned long long)state.txBytes)
                               .c_str());
    if (periodic.enabled)
        disabledWrapped(korvessan::trFmt("定时发送中：每 %u ms（已发 %llu，失败 %llu）", periodic.periodMs,
                                         (unsigned long long)periodic.writesSent,
                                         (unsigned long long)periodic.writesFailed));
    if (c.terminalRawMode) colouredWrapped(Role::Warning, tr("原始模式：波形不更新"));
    if (!c.running) disabledWrapped(tr("设备未打开：按「开始」打开设备"));
    if (!state.status.empty()) colouredWrapped(Role::Error, state.status);
}

// Three cases, the first two returning early: device not running, periodic sending under way, and
// ready to send. The button keeps the id "sa_send" in all of them, so it stays the same widget
// while its caption changes.
void sendActions(DataTerminalState& state, dsp::AcquisitionEngine& engine, const ToolbarContext& c,
                 const TerminalPayload& payload, bool periodicActive) {
    const char* start = tr("开始定时发送");
    const char* stop = tr("停止定时发送");
    if (!c.running) {
        beginInert(true);
        // The result is ignored: without a running device the button only shows what it would
        // offer.
        ImGui::Button(labelId(periodicActive ? stop : state.periodic ? start : tr("发送"), "sa_send").c_str());
        endInert(true);
        ImGui::SameLine();
        ImGui::TextDisabled("%s", tr("先按「开始」打开设备"));
        return;
    }
    if (periodicActive) {
        // Stopping does not look at the payload, so unfinished or invalid text in the field cannot
        // prevent it.
        if (ImGui::Button(labelId(stop, "sa_send").c_str())) terminalStopPeriodic(state, engine);
        ImGui::SameLine();
        ImGui::TextDisabled("%s", tr("定时发送中：改内容不会影响正在发的那一串"));
        return;
    }
    beginInert(!payload.sendable);
    // The press counts only with a sendable payload, whatever the inert drawing lets through.
    const bool pressed =
        ImGui::Button(labelId(state.periodic ? start : tr("发送"), "sa_send").c_str()) && payload.sendable;
    endInert(!payload.sendable);
    if (pressed) {
        if (state.periodic)
            terminalStartPeriodic(state, engine, payload.bytes);
        else
            terminalSendOnce(state, engine, payload.bytes);
    }
    ImGui::SameLine();
    // An empty field is not treated as an error and gets the neutral hint; the payload's error
    // appears once something has been typed.
    if (payload.sendable || state.sendText.empty())
        ImGui::TextDisabled("%s", tr("按「发送」发一次"));
    else
        ImGui::TextColored(col(Role::Error), "%s", payload.error.c_str());
}

// Left the options, right the display over the send area, with a splitter between each.
void layout(DataTerminalState& state, dsp::AcquisitionEngine& engine, const ToolbarContext& c,
            const dsp::TerminalPeriodicStatus& periodic) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 region = ImGui::GetContentRegionAvail();
    // At least 200, which also keeps the division in the drag below away from zero.
    const float total = std::max(200.0f, region.x);
    state.sidebarShare = boundedShare(state.sidebarShare, 0.15, 0.6, 0.34);
    state.sendShare = boundedShare(state.sendShare, 0.15, 0.7, 0.28);
    // The lower bound is itself limited to 60% of the width, since clamp needs ordered bounds. A
    // width of 1000 with share 0.34 gives 340; at 250 both bounds are 150, so the sidebar is 150.
    const float side = std::clamp(float(state.sidebarShare) * total, std::min(170.0f, 0.6f * total), 0.6f * total);
    ImGui::BeginChild("##sa_side", ImVec2(side, std::max(120.0f, region.y - style.ItemSpacing.y)), true);
    if (ImGui::CollapsingHeader(labelId(tr("接收"), "sa_rx").c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        receiveSection(state, engine, c);
    if (ImGui::CollapsingHeader(labelId(tr("发送"), "sa_tx").c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        sendSection(state, periodic.enabled);
    if (ImGui::CollapsingHeader(labelId(tr("状态"), "sa_state").c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        statusSection(state, engine, c, periodic);
    ImGui::EndChild();

    ImGui::SameLine(0, 0);
    // ImGui does not accept an invisible button of zero size, hence the minimum of 1.
    ImGui::InvisibleButton("##sa_split_v", ImVec2(kSplitter, std::max(1.0f, region.y)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The new share starts from the width drawn, not from the stored share: 340 plus a move of 10
    // in 1000 gives 0.35. It takes effect in the next frame.
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0)
        state.sidebarShare = std::clamp((side + ImGui::GetIO().MouseDelta.x) / total, 0.15f, 0.6f);

    ImGui::SameLine(0, 0);
    const ImVec2 rest = ImGui::GetContentRegionAvail();
    const float right = std::max(60.0f, rest.y);
    ImGui::BeginChild("##sa_right", ImVec2(std::max(60.0f, rest.x), right), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The splitter plus the item spacing above and below it.
    const float gaps = kSplitter + 2 * style.ItemSpacing.y;
    float send = std::clamp(float(state.sendShare) * right, std::min(90.0f, 0.7f * right), 0.7f * right);
    float display = right - send - gaps;
    // In a low panel the display gets 40 px first and the send area the remainder, also at least
    // 40. With a height of 100 and gaps of 13, send starts at 70 and leaves 17, so the split
    // becomes 40 and 47. With a height of 400, send is 112 and the display 275, and nothing is
    // adjusted.
    if (display < 40) {
        display = 40;
        send = std::max(40.0f, right - 40 - gaps);
    }
    drawTerminalDisplay(state, ImVec2(0, display));
    ImGui::InvisibleButton("##sa_split_h", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), kSplitter));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // The send area lies below the splitter, so dragging down makes it smaller and the movement is
    // subtracted.
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.y != 0)
        state.sendShare = std::clamp((send - ImGui::GetIO().MouseDelta.y) / right, 0.15f, 0.7f);
    ImGui::BeginChild("##sa_send", ImVec2(0, send), true);
    // The 28 px held back are for the line with the button and its hint.
    const float fieldHeight = std::max(24.0f, ImGui::GetContentRegionAvail().y - 28);
    ImGui::InputTextMultiline("##sa_text", &state.sendText, ImVec2(-1, fieldHeight), ImGuiInputTextFlags_AllowTabInput);
    // The payload is built after the text field has run, so a press sends, and the hint judges,
    // the text as edited in this frame.
    sendActions(state, engine, c, terminalPayload(state), periodic.enabled);
    ImGui::EndChild();
    ImGui::EndChild();
}

// Raw mode takes precedence over a missing channel. Null means that neither applies, so the caller
// can format the channel number knowing that it is not negative.
const char* headerText(const ToolbarContext& c) {
    if (c.terminalRawMode) return tr("接收裸数据中：收到的字节按原样显示，信息通道暂不解析。");
    if (c.infoChannel < 0) return tr("未指定信息通道：只显示下发回显；下位机额外发来的数据不解析。");
    return nullptr;
}

}  // namespace

void drawDataTerminal(DataTerminalState& state, const ToolbarContext& c) {
    // Scoped by the state's address, so several terminals can be drawn with the same widget names.
    ImGui::PushID(&state);
    const uint8_t kind = c.sourceKind;
    // The engine is tested first; the branches that dereference it are reached only when it
    // exists.
    if (!c.engine || c.playback) {
        ImGui::TextDisabled("%s", tr("数据终端只在实时采集时可用；回放里没有可打开的设备。"));
    } else if (!c.liveReady) {
        ImGui::TextDisabled("%s", tr("当前没有生效的数据源：先到「硬件配置」页应用配置。"));
    } else if (kind != uint8_t(dsp::DeviceKind::Virtual) && kind != uint8_t(dsp::DeviceKind::Serial) &&
               kind != uint8_t(dsp::DeviceKind::Tcp)) {
        if (!c.deviceDetail.empty()) ImGui::TextDisabled("%s", c.deviceDetail.c_str());
        ImGui::TextDisabled("%s", tr("FT4222H 当前只做 SPI 从机：下发需要先约定封包协议，第一阶段不支持收发。"));
    } else {
        const char* header = headerText(c);
        disabledWrapped(header ? std::string(header)
                               : korvessan::trFmt("信息通道 CH%u（硬件配置/数据导入页指定）：这里显示解析出的数据段。",
                                                  unsigned(c.infoChannel + 1)));
        // Run once per frame and before the layout, so the display and the status lines are drawn
        // from the state it has just brought up to date.
        const dsp::TerminalPeriodicStatus periodic =
            serviceDataTerminal(state, *c.engine, c.terminalRawMode, terminalNowUs());
        layout(state, *c.engine, c, periodic);
    }
    ImGui::PopID();
}

void registerDataTerminalKind() {
    PanelKindOps ops;
    ops.draw = [](Panel& panel, const PanelFrame& frame) {
        if (frame.toolbar) drawDataTerminal(panel.terminal, *frame.toolbar);
    };
    // Works on the engine alone and ignores the panel, so that periodic sending does not go on
    // without a terminal to show or stop it.
    ops.leaving = [](Panel&, const ToolbarContext& context) {
        if (context.engine) stopPeriodicOfLeavingTerminal(*context.engine);
    };
    setPanelKindOps(PanelKind::DataTerminal, ops);
}

}  // namespace gui
