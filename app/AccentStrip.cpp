/*
 * Paints a thin bar over the current window through its draw list, without moving the layout
 * cursor, so it can be called anywhere between the window's Begin and End.
 */
#include "app/AccentStrip.h"

#include <imgui.h>

#include "app/Theme.h"

namespace gui {

void drawAccentStrip() {
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    if (size.x <= 0 || size.y <= 0) return;
    ImVec4 accent = col(Role::Accent);
    accent.w = 0.9f;
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // With false the rectangle replaces the current clip instead of being cut by it; PopClipRect
    // restores the old one.
    draw->PushClipRect(pos, end, false);
    draw->AddRectFilled(pos, ImVec2(end.x, pos.y + 2), ImGui::GetColorU32(accent));
    draw->PopClipRect();
}

}  // namespace gui
