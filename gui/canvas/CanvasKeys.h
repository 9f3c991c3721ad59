#pragma once

// The one place that reads the keys of canvases and plots. Dear ImGui 1.86 names no letter keys
// but A, C, V, X, Y and Z, so R and F are read by their GLFW key codes, which its GLFW back end
// stores in the key array; Space and the arrows come through the key map.
namespace gui {

enum class CanvasKey { Space, R, F, Left, Right };

// Went down this frame; held keys do not repeat.
bool canvasKeyPressed(CanvasKey key);
bool canvasKeyDown(CanvasKey key);
// A text field takes the keyboard, so letters and Space are typed, not commands.
bool textFieldTakesKeys();
bool altHeld();

// Whether the canvas keys of one frame ask to flip the canvas's freeze: Space alone on any canvas,
// R alone on a frozen one; nothing while Alt is held or both are pressed.
bool freezeKeyToggles(bool frozen, bool alt, bool spacePressed, bool rPressed);

}  // namespace gui
