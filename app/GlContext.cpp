/*
 * Holds the OpenGL context flag, false until `setGlContextReady` sets it.
 */
#include "app/GlContext.h"

namespace gui {

namespace {
bool g_ready = false;
}

void setGlContextReady(bool ready) { g_ready = ready; }
bool glContextReady() { return g_ready; }

}  // namespace gui
