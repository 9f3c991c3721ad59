#pragma once

#include <imgui.h>

// The accent-filled style of a tab's main action ("应用配置", "启用触发").
namespace gui {

struct PrimaryButtonColors {
    ImVec4 button, hovered, active, text, border;
};

// From the accent and the window background: hovered 14 % towards white, pressed at 88 %, dark text
// on a light accent.
PrimaryButtonColors primaryButtonColors(const ImVec4& accent, const ImVec4& windowBackground);

// Pushes the five colours of the current theme; popPrimaryButton takes them back.
void pushPrimaryButton();
void popPrimaryButton();

}  // namespace gui
