/*
 * Edits which signals a plot panel shows, through a popup redrawn each frame. It lists the signals
 * afresh and applies a pressed bulk button before drawing the check rows, so the rows already show
 * the new bindings; a toggled row is then applied on its own. A bulk refusal stays in the panel's
 * bindRefusal until the next bulk action or until the popup closes, while a row's refusal goes to
 * the host's notice.
 */
#include "gui/canvas/BindPopup.h"

#include <imgui.h>

#include <cstring>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"

namespace gui {

namespace {

// ImGui discards the typed character when a character filter returns 1.
int refuseBlanks(ImGuiInputTextCallbackData* data) { return bindFilterRefuses(data->EventChar) ? 1 : 0; }

// A 2-pixel bar across the top of the current popup in the accent colour.
void accentBar() {
    ImVec4 c = col(Role::Accent);
    c.w = 0.9f;
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + ImGui::GetWindowWidth(), pos.y + 2),
                                              ImGui::GetColorU32(c));
}

}  // namespace

bool bulkApplyBindings(Panel& panel, const std::vector<SignalOption>& signals, BulkBind action, std::string& error) {
    error.clear();
    for (const SignalOption& signal : signals) {
        const bool bound = hasBinding(panel, signal);
        bool want = bound;
        switch (action) {
            case BulkBind::SelectAll:
                want = true;
                break;
            case BulkBind::Invert:
                want = !bound;
                break;
            case BulkBind::Clear:
                want = false;
                break;
        }
        // Signals already in the wished state are passed over and cannot refuse. Inverting a bound
        // A and an unbound B unbinds A, then binds B.
        if (want == bound) continue;
        std::string refusal;
        if (!setBinding(panel, signal, want, refusal)) {
            error = signal.label + tr("：") + refusal;
            return true;
        }
    }
    return false;
}

bool bindFilterKeeps(const char* filter, const std::string& label) {
    return !filter || !filter[0] || label.find(filter) != std::string::npos;
}

int drawBulkBindButtons(bool editable) {
    gateEditable(editable);
    // -1 stands for no press, since 0 is already SelectAll.
    int action = -1;
    if (ImGui::SmallButton(tr("全选"))) action = int(BulkBind::SelectAll);
    ImGui::SameLine();
    if (ImGui::SmallButton(tr("反选"))) action = int(BulkBind::Invert);
    ImGui::SameLine();
    if (ImGui::SmallButton(tr("清空"))) action = int(BulkBind::Clear);
    ungateEditable(editable);
    return editable ? action : -1;
}

bool drawSignalCheckRow(const SignalOption& signal, bool& bound, bool editable) {
    // The signal's key keeps the boxes apart, as they share the label "##bind".
    ImGui::PushID(signalKey(signal.analog, signal.id).c_str());
    gateEditable(editable);
    const bool toggled = ImGui::Checkbox("##bind", &bound);
    ungateEditable(editable);
    ImGui::SameLine();
    ImGui::TextUnformatted(signal.label.c_str());
    ImGui::PopID();
    return toggled && editable;
}

bool bindFilterRefuses(unsigned int c) { return c == ' ' || c == '\t' || c == 0x3000; }

void drawBindPopup(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                   bool editable) {
    // This runs on every frame the popup is closed, so an old refusal does not show again at the
    // next opening.
    if (!ImGui::IsPopupOpen("##binds")) {
        panel.bindRefusal.clear();
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(320, 400), ImGuiCond_Appearing);
    // EndPopup may be called only after BeginPopup returned true, hence the plain return.
    if (!ImGui::BeginPopup("##binds")) return;
    accentBar();
    const WaveWidget& wave = panel.wave;
    ImGui::TextDisabled(
        "%s", korvessan::trFmt("已绑 %zu 条   曲线 %zu   逻辑行 %zu", wave.traces.size() + wave.digitalRows.size(),
                               wave.traces.size(), wave.digitalRows.size())
                  .c_str());
    itemTooltip(
        tr("本面板绑定的信号条数不设上限，条数不由界面限制。\n"
           "但一个面板内信号过多时，颜色会重复，逻辑行会过于拥挤；这是像素显示的限制：\n"
           "如需清晰查看，请新建一个面板或新建一个画布（画布可并排显示，也可合并为标签页）。"));

    const std::vector<SignalOption> signals = listSignals(store, context);
    const int action = drawBulkBindButtons(editable);
    // The test also keeps -1 from being cast to a BulkBind.
    if (action >= 0) {
        std::string error;
        panel.bindRefusal.clear();
        if (bulkApplyBindings(panel, signals, BulkBind(action), error))
            panel.bindRefusal = error.empty() ? tr("原因未知") : error;
    }
    if (!panel.bindRefusal.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(Role::Warning));
        ImGui::TextWrapped("%s",
                           korvessan::trFmt("该信号未添加：%s（其余信号不受影响）", panel.bindRefusal.c_str()).c_str());
        ImGui::PopStyleColor();
    }

    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##bind_filter", tr("过滤名称"), host.signalFilter.data(), host.signalFilter.size(),
                             ImGuiInputTextFlags_CallbackCharFilter, refuseBlanks);
    // EndChild below is called whatever BeginChild returns, as ImGui requires; a popup differs in
    // this.
    ImGui::BeginChild("##bind_list", ImVec2(0, 240), true);
    if (signals.empty()) ImGui::TextDisabled("%s", tr("没有可绑的信号：先应用一份配置。"));
    for (const SignalOption& signal : signals) {
        if (!bindFilterKeeps(host.signalFilter.data(), signal.label)) continue;
        // Checkbox flips this local copy, not the panel. After a refused toggle the next frame
        // reads the real binding again and the box falls back.
        bool bound = hasBinding(panel, signal);
        if (!drawSignalCheckRow(signal, bound, editable)) continue;
        std::string refusal;
        // A refusal without text leaves the host's earlier notice in place.
        if (!setBinding(panel, signal, bound, refusal) && !refusal.empty()) host.notice = refusal;
    }
    ImGui::EndChild();
    if (!editable) ImGui::TextDisabled("%s", tr("（绑定只能在停止时修改）"));
    ImGui::EndPopup();
}

}  // namespace gui
