#pragma once

#include <imgui.h>

#include <utility>

namespace gui {

// The tab item flag that brings a tab to the front, once for each request (which it clears).
inline ImGuiTabItemFlags takeTabSelection(bool& requested) {
    return std::exchange(requested, false) ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
}

}  // namespace gui
