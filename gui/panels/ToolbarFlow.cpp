/*
 * Compares the last item's right edge plus a group's width with the window's content edge, so a
 * group's width must be known before it is drawn.
 */
#include "gui/panels/ToolbarFlow.h"

#include <imgui.h>

namespace gui {

namespace {

float rightEdge() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

}  // namespace

void flowOnto(float width) {
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= rightEdge()) ImGui::SameLine();
}

void RowFlow::next(float width) {
    if (first_) {
        first_ = false;
        return;
    }
    flowOnto(width);
}

float captionWidth(const char* caption) { return ImGui::CalcTextSize(caption).x + ImGui::GetStyle().ItemSpacing.x; }

float buttonWidth(const char* label) {
    // The true argument leaves out the part of a label after "##", which a button does not draw
    // either.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void toolbarNote(const char* text) {
    if (!text || !*text) return;
    flowOnto(ImGui::CalcTextSize(text).x);
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", text);
    ImGui::PopTextWrapPos();
}

}  // namespace gui
