#pragma once

#include <cstdint>

namespace gui {

// One canvas's wish for recorded data during playback.
struct CanvasViewRequest {
    double anchorSeconds = 0.0;   // centre of the canvas's views, seconds from the start of the run
    double spanSeconds = 0.0;     // width needed around it; 0: no recorded data needed
    uint64_t moveCount = 0;       // the canvas's committed position changes; the largest is served first
    double preRollSeconds = 0.0;  // history its spectrograms need before the span; 0 when the span is 0
};

}  // namespace gui
