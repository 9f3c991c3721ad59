/*
 * Greys out ImGui controls and explains why they are locked; each begin or gate call needs its
 * closing call with the same argument.
 */
#include "gui/canvas/EditLock.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/services/LangCatalog.h"

namespace gui {

void beginInert(bool inert) {
    if (!inert) return;
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    // Nested inert scopes multiply: 1.0 becomes 0.5, then 0.25.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
}

void endInert(bool inert) {
    if (!inert) return;
    ImGui::PopStyleVar();
    ImGui::PopItemFlag();
}

void gateEditable(bool editable) { beginInert(!editable); }

void ungateEditable(bool editable) { endInert(!editable); }

const char* gateWhy() {
    return tr(
        "画布、面板与信号绑定只能在停止时修改：在控件仍读取数据时销毁它会形成竞态。\n请查看底部状态带并确认「已停止」后"
        "再修改。\n"
        "视图参数（窗口宽度、静止画面、游标、Y 轴）不受此限制，它们不影响控件生命周期。");
}

void itemTooltip(const char* text) {
    // Disabled items report no hover without this flag, so a locked control could not show its
    // reason.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void lockedTooltip(bool editable, const char* help) { itemTooltip(editable ? help : gateWhy()); }

}  // namespace gui
