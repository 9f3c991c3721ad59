/*
 * Answers key questions for canvases and plots from ImGui's input state of the current frame, by
 * turning each CanvasKey into an index of the key array. freezeKeyToggles works on plain flags and
 * needs no ImGui context.
 */
#include "gui/canvas/CanvasKeys.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace gui {

namespace {

int keyIndex(CanvasKey key) {
    switch (key) {
        case CanvasKey::Space:
            return ImGui::GetKeyIndex(ImGuiKey_Space);
        case CanvasKey::R:
            return GLFW_KEY_R;
        case CanvasKey::F:
            return GLFW_KEY_F;
        case CanvasKey::Left:
            return ImGui::GetKeyIndex(ImGuiKey_LeftArrow);
        case CanvasKey::Right:
            return ImGui::GetKeyIndex(ImGuiKey_RightArrow);
    }
    return -1;
}

// Also rejects the -1 of an unmapped key, which then reads as not pressed.
bool inRange(int index) { return index >= 0 && index < int(IM_ARRAYSIZE(ImGui::GetIO().KeysDown)); }

}  // namespace

bool canvasKeyPressed(CanvasKey key) {
    const int index = keyIndex(key);
    return inRange(index) && ImGui::IsKeyPressed(index, false);
}

bool canvasKeyDown(CanvasKey key) {
    const int index = keyIndex(key);
    return inRange(index) && ImGui::IsKeyDown(index);
}

bool textFieldTakesKeys() { return ImGui::GetIO().WantTextInput; }

bool altHeld() { return ImGui::GetIO().KeyAlt; }

bool freezeKeyToggles(bool frozen, bool alt, bool spacePressed, bool rPressed) {
    // Equal flags mean neither or both; past this line exactly one key was pressed, so R alone
    // gives `frozen`.
    if (alt || spacePressed == rPressed) return false;
    return spacePressed || frozen;
}

}  // namespace gui
