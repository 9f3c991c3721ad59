#pragma once

#include "gui/canvas/CanvasModel.h"

// What the page does to its canvases' flags every frame before they are drawn.
namespace gui {

// Flips `frozen` once for each canvas whose freeze toggle or a plot's freeze request is set, drops
// the frozen copies of its analysis panels, and logs the change.
void applyFreezeRequests(CanvasHost& host, bool playback);
// Every plot follows unless its canvas is frozen (and the source moves), takes a snapshot on
// freezing while live acquisition runs, and counts time from `timeOrigin`.
void applyPlotFlags(CanvasHost& host, bool running, bool playback, double timeOrigin);

}  // namespace gui
