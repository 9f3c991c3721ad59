#pragma once

#include "gui/canvas/PanelKindOps.h"
#include "gui/canvas/SpectroPanel.h"

namespace gui {

// Installs the spectrogram kind's operations for the canvas host.
void registerSpectroKind();
// The feed of the canvas body's frame: time origin and anchor of the canvas's context, advancing
// while a live source runs, frozen while the canvas stands still.
SpectroFeed spectroFeedOf(const PanelFrame& frame);

}  // namespace gui
