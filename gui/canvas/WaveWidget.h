#pragma once

#include <string>
#include <vector>

#include "gui/canvas/SignalOption.h"

namespace gui {

// The state of a plot panel: the traces and logic rows it shows over a time window.
struct WaveWidget {
    std::string id = "wave_1";
    std::string title = "波形";
    std::vector<TraceBind> traces;  // legend order
    std::vector<DigitalBind> digitalRows;
    double windowSeconds = 1.0;  // one screen
    bool forceRedraw = true;     // the next frame fetches every trace again
};

}  // namespace gui
