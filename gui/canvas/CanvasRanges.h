#pragma once

#include <cstdint>

#include "dsp/core/ChannelStore.h"
#include "gui/canvas/CanvasModel.h"

namespace gui {

struct ToolbarContext;

// What a canvas gathers once per frame before its panels draw: the sample range it shows, its
// first active cursor pair and its playback anchor. Sample indices count from the store's reset.
struct CanvasRanges {
    bool screenValid = false;
    uint64_t screenFirst = 0;
    uint64_t screenEnd = 0;
    // The times the screen range stands for as the canvas shows them, also beyond the samples held.
    double screenT0 = 0.0;
    double screenT1 = 0.0;
    bool squeezed = false;  // playback: the loader did not serve the canvas's request
    bool cursorsValid = false;
    uint64_t cursorA = 0;  // the smaller position first
    uint64_t cursorB = 0;
    bool anchorValid = false;
    double anchorSeconds = 0.0;
};

// Gathers the ranges from the first expanded plot, else the first spectrogram with a view, else
// (while still) the range recorded earlier, else a window of the newest samples (or one centred on
// the playback anchor); records the screen range in the canvas. `context` is the canvas's copy.
CanvasRanges gatherCanvasRanges(WaveCanvas& canvas, const dsp::ChannelStore& store, const ToolbarContext& context);

// The frozen flag meter rows and measure tables get: the canvas's `snapshot`, except while the
// canvas stands still during live acquisition: then whether it has a lead plot, an expanded
// spectrogram, or a snapshot.
bool meterRowsFrozen(const WaveCanvas& canvas, const ToolbarContext& context);

}  // namespace gui
