#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/RunContext.h"
#include "gui/canvas/SignalOption.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/canvas/WaveWidget.h"

// The plot widget's decisions over values: window width, time and sample ranges, heights of the plot
// and its logic rows, the Y fit, which power groups and events belong to the plot. No drawing here.
namespace gui {

// The largest window width: max(maxWindowSeconds, 0.05), 0.05 for a value that is not a number.
double windowSecondsLimit(double maxWindowSeconds);
// w at most 0.01 s (or not a number) becomes 0.01 s, otherwise at most the limit.
double clampWindowSeconds(double w, double maxWindowSeconds);
// The width after a wheel turn over the plot: forwards x 0.8, backwards (or unordered) x 1.25, clamped.
double wheelWindowSeconds(double w, float wheel, double maxWindowSeconds);

struct TimeRange {
    double lo = 0.0;
    double hi = 0.0;
    bool empty() const { return !(hi > lo); }
};

// The range a following view shows: centred on the anchor when anchored, otherwise the newest
// round(span x rate) samples before sample `newest` (from the origin while fewer are held).
TimeRange followRange(double span, double rate, uint64_t newest, double origin, bool anchored, double anchorSeconds);

struct SampleRange {
    uint64_t first = 0;
    uint64_t end = 0;
};

// Global sample indices [first, end) of the times [lo, hi], none before the origin.
SampleRange viewSamples(double lo, double hi, double origin, double rate);
// round(v) for v > 0, else 0, saturating: times and rates come from layouts and files.
uint64_t sampleIndex(double v);

// Heights of the plot and its logic rows inside the allotted height (0 or less: none allotted, the
// window's remaining height counts). `plot` may be negative: all the remaining space less that.
struct LaneHeights {
    float plot = 0.0f;
    float lanes = 0.0f;
    float bar = 0.0f;   // the split bar with its spacing
    float rest = 0.0f;  // R: what plot and lanes share
    float rowHeight = 0.0f;
};
float logicRowHeight(float lineHeight);
LaneHeights laneHeights(float allotted, float remaining, size_t rows, float lineHeight, float spacingY, double share);
// The smallest allotted height whose plot (beside `rows` logic rows, by laneHeights) is at least
// `plotPx` high.
float allottedForPlot(float plotPx, size_t rows, float lineHeight, float spacingY, double share);
// The lane share after dragging the split bar by dy pixels.
double dragLaneShare(const LaneHeights& h, float dy);

// Y limits of a fit-and-lock over the finite data [min, max]: a tenth of the half span added on
// each side. False without data.
bool fitLockLimits(bool haveData, double min, double max, double& lo, double& hi);

// The step of the offset field's buttons: a hundredth of the Y span (the locked limits' while Y is
// locked, else the data's of the last frame), 0.1 without a finite span above 0.
double waveOffsetStep(const WaveWidget& w);
// The request of the visibility button: 1 (hide all) while a trace is shown, else 2 (show all); 0
// without traces.
uint8_t visibilityButtonRequest(const WaveWidget& w);

// Indices of the power stages one of whose outputs is a bound trace, in stage order.
std::vector<size_t> powerGroupsShown(const std::vector<dsp::PowerStageInfo>& stages,
                                     const std::vector<TraceBind>& traces);
// An event belongs to the plot by its frequency channel, or, when that is -1 or matches no trace,
// by its phase channel.
bool powerEventBelongs(const ToolbarContext::PowerEventMark& mark, const std::vector<TraceBind>& traces);

}  // namespace gui
