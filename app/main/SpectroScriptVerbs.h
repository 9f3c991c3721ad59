#pragma once

#include <sstream>
#include <string>

#include "gui/canvas/CanvasModel.h"

// Test-only (builds with KV_GUI_TESTS): the test script's spectrogram verbs.
//
//   spectro-set <canvas> <panel> <key=value>...   settings as the toolbar would set them: res=<Hz>,
//                                     maxf=<Hz>, window=<0..3>, style=<0 waterfall|1 curve>,
//                                     unit=<0 dBFS|1 linear>, floor=<dB>, range=<dB>, fs=<full scale>,
//                                     win=<seconds>; texture=<0|1> switches the texture path off or on
//                                     for every spectrogram (the rectangles draw instead)
//   spectro-dump <canvas> <panel> <file>   write the panel's figures of the last frame as JSON
// Canvases and panels are counted from 1.
namespace gui {

// False for a missing panel, a panel of another kind, or an unknown key or unreadable value.
bool runSpectroVerb(CanvasHost& host, const std::string& verb, std::istringstream& in);

}  // namespace gui
