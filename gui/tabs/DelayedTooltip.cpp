#include "gui/tabs/DelayedTooltip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/FramePacing.h"

namespace gui {

namespace {

ImGuiID restingOn = 0;
double restingSince = 0;

}  // namespace

bool hoveredLongEnough(const char* key) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    ImGuiID id = ImGui::GetItemID();
    if (id == 0 && key) id = ImGui::GetID(key);
    const double now = ImGui::GetTime();
    if (id != restingOn) {
        restingOn = id;
        restingSince = now;
    }
    if (now - restingSince < kTooltipDelaySeconds) {
        // The tooltip has to appear without a further input event.
        requestFrameWithin(kTooltipDelaySeconds - (now - restingSince));
        return false;
    }
    return true;
}

void delayedTooltip(const std::string& text, const char* key) {
    if (!hoveredLongEnough(key)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 36);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace gui
