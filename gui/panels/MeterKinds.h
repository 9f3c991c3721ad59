#pragma once

#include "gui/canvas/PanelKindOps.h"
#include "gui/panels/MeterModel.h"

namespace gui {

// Installs the meter-row and measure-table kinds' operations for the canvas host.
void registerMeterKinds();
// The feed of the canvas body's frame: its screen range, cursor pair (smaller first) and frozen
// flag, with `t0` as the time of sample index 0.
MeterFeed meterFeedOf(const PanelFrame& frame, double t0);

}  // namespace gui
