#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/DigitalTrace.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/WaveWidget.h"

// The digital logic rows below a plot: one step line per bound bit over the plot's time range.
namespace gui {

// What the pane draws: the plot's time range [t0, t1] and sample range [first, end) (global
// indices), the rate and time origin, whether the snapshot is in force, the plot's width in pixels,
// the pane's height and the left gutter shared with the plot (so their X pixels match).
struct LogicPaneView {
    double t0 = 0.0;
    double t1 = 1.0;
    uint64_t first = 0;
    uint64_t end = 0;
    double rate = 0.0;
    double origin = 0.0;
    bool useSnapshot = false;
    float widthPx = 16;
    float heightPx = 0;
    float gutterPx = -1;  // -1: the pane's own
};

// Edges a row draws at most for a plot `widthPx` wide: 4 x width + 64.
uint64_t logicEdgeCap(float widthPx);

// The step line of one row from an edge scan of a source whose index 0 is global sample `base`:
// the start level at the scan's first sample, two points at every stored edge, the level reached at
// its end; levels at `low` and `high`. Times are index / rate + origin.
void logicStepLine(const dsp::EdgeScan& scan, const uint64_t* edges, uint64_t base, double rate, double origin,
                   double low, double high, std::vector<double>& xs, std::vector<double>& ys);

// Draws the logic plot of the widget's digital rows: logic rows drawn and edges not drawn are its
// outputs; rows of bits the frame layout does not have stay empty with their labels.
void drawDigitalPane(WaveWidget& w, const dsp::ChannelStore& store, const dsp::RunContext& run,
                     const LogicPaneView& view);

}  // namespace gui
