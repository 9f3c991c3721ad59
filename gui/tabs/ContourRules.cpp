/*
 * Pure calculations behind the whole-run contour, with results that depend on the arguments alone.
 * reconcileContour compares what is wanted with what is running and returns a step for the caller
 * to carry out. The height and seam functions convert between pixels and a share of the room, and
 * the rest turn index buckets into plot points or place the boxes over them.
 */
#include "gui/tabs/ContourRules.h"

#include <algorithm>
#include <cmath>

namespace gui {

constexpr uint32_t kContourColumns = 1200;

ContourStep reconcileContour(bool wanted, bool on, bool startedEmpty, bool restart, const std::vector<uint16_t>& ids,
                             const std::vector<uint16_t>& accepted) {
    ContourStep step;
    step.switchedOn = on;
    if (wanted) {
        if (ids.empty()) {
            // An empty selection that has already been dealt with needs no step; without this test
            // the same Stop would be returned on each call.
            if (on && startedEmpty) return step;
            step.switchedOn = true;
            step.clearStarted = true;
            step.action = ContourAction::Stop;
            return step;
        }
        // The comparison includes order, so the same channels listed differently start the index
        // again.
        if (on && !restart && ids == accepted) return step;
        step.switchedOn = true;
        step.clearStarted = true;
        step.action = ContourAction::Start;
        return step;
    }
    if (on) {
        step.switchedOn = false;
        step.clearStarted = true;
        step.action = ContourAction::Stop;
        return step;
    }
    // With the box unchecked and the tab's view already off, a Stop is still returned if channels
    // are chosen and they differ from the accepted list or a restart is asked for.
    if (ids.empty() || (ids == accepted && !restart)) return step;
    step.clearStarted = true;
    step.action = ContourAction::Stop;
    return step;
}

ContourHeight contourHeight(float available, double share) {
    ContourHeight h;
    h.room = std::max(available - kContourMarginPx, 1.0f);
    const double s = share > 0 ? share : kContourDefaultShare;
    // With 606 px available and a share of 0.22, room is 600 and the strip 132, under the cap of
    // 424. In a room of 200 the cap would be 24, so the minimum of 48 wins.
    h.strip = std::min(std::max(kContourMinPx, h.room - kContourPanelsPx),
                       std::max(kContourMinPx, float(s * double(h.room))));
    return h;
}

double contourSeamShare(float strip, float room, float dy) {
    const double g = room, h = strip;
    double share = h / g;
    // The seam moves only in a room above 224 px, where both bounds fit. A strip of 132 in 600
    // moved by 30 gives 162 / 600 = 0.27; in less room the share stays at strip / room.
    if (g > 1 && (g - kContourPanelsPx) / g > kContourMinPx / g)
        share = std::clamp(h / g + dy / g, kContourMinPx / g, (g - kContourPanelsPx) / g);
    return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : kContourDefaultShare;
}

uint64_t contourFitKey(uint16_t id, uint64_t run, int32_t choice, bool finished) {
    // Bit 0 holds completion, bits 8 to 23 the run, 24 to 39 the channel and 40 upwards the
    // choice, so the parts don't overlap.
    return (uint64_t(id) << 24) | ((run & 0xFFFF) << 8) | (uint64_t(uint32_t(choice)) << 40) | (finished ? 1u : 0u);
}

void contourSeries(const dsp::IndexBucket* buckets, uint32_t count, double rate, ContourSeries& series) {
    series.times.resize(count);
    series.lower.resize(count);
    series.upper.resize(count);
    const double r = std::max(rate, 1.0);
    series.ymin = count > 0 ? buckets[0].min : 0.0;
    series.ymax = count > 0 ? buckets[0].max : 1.0;
    for (uint32_t i = 0; i < count; ++i) {
        const dsp::IndexBucket& b = buckets[i];
        series.times[i] = double(b.start + b.count / 2) / r;
        series.lower[i] = b.valid ? b.min : 0.0;
        series.upper[i] = b.valid ? b.max : 0.0;
        if (b.valid) {
            series.ymin = std::min(series.ymin, double(b.min));
            series.ymax = std::max(series.ymax, double(b.max));
        }
    }
    // A flat envelope gets a height of 1, so 5 to 5 becomes 5 to 6 and the axis never has zero
    // length.
    if (!(series.ymin < series.ymax)) series.ymax = series.ymin + 1.0;
}

void contourFitLimits(double ymin, double ymax, double& lo, double& hi) {
    const double margin = (ymax > ymin ? ymax - ymin : 1.0) * 0.1;
    lo = ymin - margin;
    hi = ymax + margin;
}

ContourOutline contourOutline(double left, double right, double xMin, double xMax, double yMin, double yMax,
                              float widthPx, float heightPx, float insetPx) {
    // Values per pixel along each axis; none where the plot has no size.
    const double dx = widthPx > 0 ? (xMax - xMin) / widthPx * insetPx : 0.0;
    const double dy = heightPx > 0 ? (yMax - yMin) / heightPx * insetPx : 0.0;
    auto inside = [](double a, double b, double lo, double hi, double d, double& outA, double& outB) {
        a = std::max(a, lo) + d;
        b = std::min(b, hi) - d;
        // A box narrower than two insets collapses to its middle instead of turning inside out: 10
        // to 11 with an inset of 1.5 gives 10.5 for both edges.
        if (b < a) a = b = (a + b) / 2;
        outA = a;
        outB = b;
    };
    ContourOutline o;
    inside(left, right, xMin, xMax, dx, o.x0, o.x1);
    inside(yMin, yMax, yMin, yMax, dy, o.y0, o.y1);
    return o;
}

double contourBoxLeft(double x, double grab, double runSeconds, double width) {
    return std::clamp(x - grab, 0.0, std::max(runSeconds - width, 0.0));
}

double contourViewCentre(double left, double boxWidth, double viewWidth, double runSeconds) {
    const double lo = viewWidth / 2, hi = runSeconds - viewWidth / 2;
    if (lo > hi) return runSeconds / 2;
    return std::clamp(left + boxWidth / 2, lo, hi);
}

bool contourDragMoves(double left, double viewLeft) { return std::abs(left - viewLeft) > 1e-9; }

double contourDisplayBucketMs(uint64_t points, uint64_t base, double rate) {
    if (points == 0 || base == 0) return 0.0;
    // The column is rounded up to whole base buckets. For 1000000 points, a base of 64 and a rate
    // of 1000, 834 points per column become 14 buckets, or 896 ms.
    uint64_t k = std::max<uint64_t>((points + kContourColumns - 1) / kContourColumns, base);
    k = (k + base - 1) / base * base;
    return double(k) * 1000.0 / std::max(rate, 1.0);
}

}  // namespace gui
