#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/ChannelTrace.h"
#include "gui/canvas/SignalOption.h"

namespace gui {

// The state of a plot panel: the traces and logic rows it shows over a time window. The page sets
// the follow and snapshot flags and the time origin every frame; the plot leaves its outputs (the
// visible range, the plot rectangle, the fetched range, the cursors) for the canvas and the page.
struct WaveWidget {
    std::string id = "wave_1";
    std::string title = "波形";
    std::vector<TraceBind> traces;  // legend order
    std::vector<DigitalBind> digitalRows;
    double windowSeconds = 1.0;  // one screen
    bool followLatest = true;
    double timeOrigin = 0.0;  // seconds of the display store's sample 0
    bool snapshotOnFreeze = true;
    float allottedHeight = 0;         // plot and logic rows, set by the canvas body each frame
    std::array<float, 4> plotRect{};  // min x, min y, max x, max y of the plot area this frame
    bool inMainViewport = true;
    // Private copies of the traces while frozen, one slot per trace (null when none), with the global
    // index of each copy's first sample.
    std::vector<std::unique_ptr<dsp::ChannelTrace>> snapshotCopies;
    std::vector<uint64_t> copyStarts;
    bool snapshotTaken = false;
    double snapshotT0 = 0.0;  // the view's times when the snapshot was taken
    double snapshotT1 = 0.0;
    bool cursorsOn = false;
    bool cursorAInside = false;  // the cursor's sample exists in the data shown
    bool cursorBInside = false;
    uint64_t cursorASample = 0;
    uint64_t cursorBSample = 0;
    bool freezeRequest = false;  // one-shot, served by the page
    bool pngRequest = false;     // one-shot, served by the page's snapshot handler
    double panOffset = 0.0;      // seconds dragged during playback; the canvas body takes it
    double visibleT0 = 0.0;      // the X axis of this frame, seconds
    double visibleT1 = 0.0;
    uint64_t fetchFirst = 0;  // sample range [first, end) of the last data fetch
    uint64_t fetchEnd = 0;
    bool forceRedraw = true;  // the next frame fetches every trace again
};

}  // namespace gui
