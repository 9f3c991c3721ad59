/*
 * Wraps Dear ImGui text calls in theme colours and adds a text field that filters characters as
 * they are entered. Each colour helper pops the style it pushes, so the caller's style stack comes
 * back unchanged.
 */
#include "gui/tabs/HwFormWidgets.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace gui::hw {

void muted(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(Role::TextMuted));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void mutedWrapped(const std::string& text) { coloredWrapped(Role::TextMuted, text); }

void coloredWrapped(Role role, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(role));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

void statusLine(int kind, const std::string& text) {
    coloredWrapped(kind == 1 ? Role::Success : kind == 2 ? Role::Warning : Role::Error, text);
}

void tooltip(const std::string& text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text.c_str());
}

bool inputNoBlanks(const char* id, const char* hint, std::string& text, int flags) {
    // Returning 1 makes Dear ImGui discard the character; 0x3000 is the full-width ideographic
    // space. Capturing nothing lets the lambda convert to the plain callback pointer.
    const auto refuseBlanks = [](ImGuiInputTextCallbackData* data) {
        return data->EventChar == ' ' || data->EventChar == '\t' || data->EventChar == 0x3000 ? 1 : 0;
    };
    return ImGui::InputTextWithHint(id, hint, &text, flags | ImGuiInputTextFlags_CallbackCharFilter, refuseBlanks);
}

}  // namespace gui::hw
