#pragma once

#include <cstdint>
#include <vector>

#include "gui/canvas/CanvasModel.h"
#include "gui/source/CanvasViewRequest.h"

// What recorded data each canvas needs while a recording plays back.
namespace gui {

// One request per canvas, in canvas order; `capacity` is the seconds the display store holds
// (0 or less: none given). Every span is finite and not negative, whatever the layout holds.
std::vector<CanvasViewRequest> requestedSegmentViews(const CanvasHost& host, double capacity);
// The history the canvas's spectrograms need before their views, seconds; finite, at least 0.
double canvasPreRollSeconds(const WaveCanvas& canvas);
// The plot's distinct trace channels below `analogLimit`, then its digital rows' bits below
// `digitalLimit` with 0x8000 added, ascending.
std::vector<uint16_t> contourChannelIds(const WaveWidget& wave, uint32_t analogLimit, uint32_t digitalLimit);

}  // namespace gui
