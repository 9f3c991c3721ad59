#include "gui/tabs/DelayedTooltip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/FramePacing.h"

namespace gui {

namespace {

ImGuiID restingOn = 0;
double restingSince = 0;
int restingFrame = -1;  // the last frame the pointer rested on it

}  // namespace

bool hoveredLongEnough(const char* key) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    ImGuiID id = ImGui::GetItemID();
    if (id == 0 && key) id = ImGui::GetID(key);
    const double now = ImGui::GetTime();
    const int frame = ImGui::GetFrameCount();
    // Leaving the item and coming back starts the delay again.
    if (id != restingOn || frame > restingFrame + 1) {
        restingOn = id;
        restingSince = now;
    }
    restingFrame = frame;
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
