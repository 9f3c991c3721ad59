#pragma once

#include <cstdint>
#include <vector>

#include "dsp/recording/AggregateIndex.h"

// The whole-run contour's rules as values: when the index job starts or stops, the strip's height and
// seam, the Y-fit key, the envelope's points and where the view box goes.
namespace gui {

enum class ContourAction { None, Start, Stop };

struct ContourStep {
    ContourAction action = ContourAction::None;
    bool switchedOn = false;    // the tab's view after the step
    bool clearStarted = false;  // the started list is emptied
};

// `wanted` the check box, `on` the tab's view, `startedEmpty` of its started list, `restart` the source's
// request, `ids` the chosen channels, `accepted` the running index's list.
ContourStep reconcileContour(bool wanted, bool on, bool startedEmpty, bool restart, const std::vector<uint16_t>& ids,
                             const std::vector<uint16_t>& accepted);

constexpr float kContourMinPx = 48.0f;
constexpr float kContourPanelsPx = 176.0f;
constexpr float kContourMarginPx = 6.0f;
constexpr double kContourDefaultShare = 0.22;

struct ContourHeight {
    float room = 1.0f;  // g: the height shared by the strip and the panels
    float strip = kContourMinPx;
};
ContourHeight contourHeight(float available, double share);
// The share after the seam moved by `dy` pixels: inside both lower bounds when they leave room, never
// outside [0, 1].
double contourSeamShare(float strip, float room, float dy);

// Changes with the channel, the run, the choice or the index's completion.
uint64_t contourFitKey(uint16_t id, uint64_t run, int32_t choice, bool finished);

struct ContourSeries {
    std::vector<double> times;
    std::vector<double> lower;
    std::vector<double> upper;
    double ymin = 0.0;
    double ymax = 1.0;
};
// Bucket centres in seconds at `rate` points per second (at least 1), their envelopes and the Y range.
void contourSeries(const dsp::IndexBucket* buckets, uint32_t count, double rate, ContourSeries& series);

// The Y limits fitted to an envelope over [ymin, ymax]: a tenth of its range free above and below, so
// that the boxes, drawn inside the limits, are not hidden by its peaks.
void contourFitLimits(double ymin, double ymax, double& lo, double& hi);

// A box over [left, right] drawn `insetPx` pixels inside its own edges, kept inside the plot's limits,
// in plot values: so drawn it shows where it meets the plot's frame or the other box.
struct ContourOutline {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
ContourOutline contourOutline(double left, double right, double xMin, double xMax, double yMin, double yMax,
                              float widthPx, float heightPx, float insetPx);
// How far inside each box is drawn: the loaded span's next to the frame, the viewed one within it.
constexpr float kContourLoadedInsetPx = 1.0f;
constexpr float kContourViewInsetPx = 3.0f;

// The box's left edge while dragged with the pointer at `x`: inside [0, max(K - w, 0)].
double contourBoxLeft(double x, double grab, double runSeconds, double width);
// The canvas's view centre for a box at `left`: inside [v/2, K - v/2], or K/2 when the view is wider.
double contourViewCentre(double left, double boxWidth, double viewWidth, double runSeconds);

// Whether a drag released with the box at `left` moves the view that started at `viewLeft`: more
// than 1e-9 s apart.
bool contourDragMoves(double left, double viewLeft);

// The display column in ms: base bucket b and total points T at `rate` (at least 1); 0 when either is 0.
double contourDisplayBucketMs(uint64_t points, uint64_t base, double rate);

}  // namespace gui
