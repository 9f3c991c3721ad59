/*
 * Derives the five colours of an accent-filled button and puts them on ImGui's style stack. Each
 * push must be matched by one pop after the button is drawn.
 */
#include "gui/tabs/PrimaryButton.h"

#include "app/Theme.h"
#include "gui/tabs/HwFormRules.h"

namespace gui {

PrimaryButtonColors primaryButtonColors(const ImVec4& a, const ImVec4& windowBackground) {
    // Moves a component 14 % of its remaining way to 1, so 0.5 becomes 0.57 and no result exceeds
    // 1.
    const auto lift = [](float c) { return c + (1 - c) * 0.14f; };
    PrimaryButtonColors colors;
    colors.button = a;
    colors.hovered = ImVec4(lift(a.x), lift(a.y), lift(a.z), 1);
    colors.active = ImVec4(a.x * 0.88f, a.y * 0.88f, a.z * 0.88f, 1);
    colors.text = darkTextOn(a.x, a.y, a.z) ? windowBackground : ImVec4(1, 1, 1, 1);
    colors.border = a;
    return colors;
}

void pushPrimaryButton() {
    const PrimaryButtonColors c = primaryButtonColors(col(Role::Accent), col(Role::TitleBg));
    ImGui::PushStyleColor(ImGuiCol_Button, c.button);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c.hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, c.active);
    ImGui::PushStyleColor(ImGuiCol_Text, c.text);
    ImGui::PushStyleColor(ImGuiCol_Border, c.border);
}

// The count must equal the number of pushes above, or the style stack goes out of balance.
void popPrimaryButton() { ImGui::PopStyleColor(5); }

}  // namespace gui
