#pragma once

#include <string>

#include "gui/canvas/CanvasModel.h"

namespace gui {

// The host as indented JSON for tests and diagnostics: the deck, every canvas with its geometry,
// freeze, capture and report state, every panel with its geometry and bindings, and the notice.
std::string canvasHostJson(const CanvasHost& host);

}  // namespace gui
