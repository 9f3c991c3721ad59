#pragma once

#include "gui/canvas/DataTerminalState.h"
#include "gui/canvas/ToolbarContext.h"

// The data-terminal panel: a byte terminal on the live source. It drains what the engine received,
// shows it as text or hexadecimal lines, and sends text or hexadecimal bytes once or periodically
// through the context's engine. Interface thread.
namespace gui {

// Draws the panel and does all its work of the frame.
void drawDataTerminal(DataTerminalState& state, const ToolbarContext& context);

// Installs the kind's operations for the canvas host: its draw, and stopping periodic sending when
// the host removes the panel.
void registerDataTerminalKind();

}  // namespace gui
