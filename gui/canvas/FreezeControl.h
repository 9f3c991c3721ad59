#pragma once

#include "gui/canvas/ToolbarContext.h"

namespace gui {

// "跟随" when not still, "快照" when a snapshot is in force, else "静止"; translated.
const char* freezeStateText(bool still, bool snapshot);
// The freeze button and the state word. Enabled during playback, otherwise only while acquiring.
// `detail` (translated, not a format) goes into the state word's tooltip. True when pressed; the
// caller turns that into its canvas's freeze toggle request.
bool drawFreezeControl(const ToolbarContext& context, const char* detail);

}  // namespace gui
