#pragma once

// Whether the main window's OpenGL context exists. Set by main right after the OpenGL back end
// starts and cleared before it shuts down, so textures released later free only their memory.
namespace gui {

void setGlContextReady(bool ready);
bool glContextReady();

}  // namespace gui
