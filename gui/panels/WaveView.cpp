/*
 * Holds the plot's calculations apart from drawing: each function works from its arguments and
 * keeps no state, so results depend on the inputs alone. The view path runs from a clamped width
 * through followRange to a time range, and through viewSamples to sample indices. laneHeights
 * divides the panel between plot and logic rows; allottedForPlot inverts it by search and
 * dragLaneShare feeds a new share back into it.
 */
#include "gui/panels/WaveView.h"

#include <algorithm>
#include <cmath>

namespace gui {

double windowSecondsLimit(double maxWindowSeconds) { return maxWindowSeconds > 0.05 ? maxWindowSeconds : 0.05; }

double clampWindowSeconds(double w, double maxWindowSeconds) {
    // The limit is at least 0.05, above this floor, so the two bounds cannot cross.
    if (!(w > 0.01)) return 0.01;
    return std::min(w, windowSecondsLimit(maxWindowSeconds));
}

double wheelWindowSeconds(double w, float wheel, double maxWindowSeconds) {
    // The factors are reciprocal, so one turn each way returns to the start: 2 s, 1.6 s, 2 s.
    return clampWindowSeconds(w * (wheel > 0 ? 0.8 : 1.25), maxWindowSeconds);
}

uint64_t sampleIndex(double v) {
    if (!(v > 0)) return 0;
    // Capped before rounding because llround has no defined result beyond the range of long long.
    return uint64_t(std::llround(std::min(v, 9.0e18)));
}

TimeRange followRange(double span, double rate, uint64_t newest, double origin, bool anchored, double anchorSeconds) {
    if (anchored) return {anchorSeconds - span / 2, anchorSeconds + span / 2};
    // With a span of 2 s at 1000 Hz and newest = 5000, n is 2000 and the view is 3 s to 5 s after
    // the origin.
    const uint64_t n = sampleIndex(span * rate);
    TimeRange r;
    r.lo = newest > n ? double(newest - n) / rate + origin : origin;
    r.hi = double(newest) / rate + origin;
    // With no samples yet both ends equal the origin; the view then spans the full width from
    // there.
    if (r.lo >= r.hi) r.hi = r.lo + span;
    return r;
}

SampleRange viewSamples(double lo, double hi, double origin, double rate) {
    SampleRange r;
    // Times before the origin are clipped: origin 10, rate 100 and a view of 9 to 12 give samples
    // 0 to 200.
    r.first = sampleIndex((std::max(lo, origin) - origin) * rate);
    r.end = sampleIndex((std::max(hi, origin) - origin) * rate);
    // Reversed times give an empty range instead of one whose end precedes its start.
    r.first = std::min(r.first, r.end);
    return r;
}

float logicRowHeight(float lineHeight) { return lineHeight * 1.35f + 4.0f; }

LaneHeights laneHeights(float allotted, float remaining, size_t rows, float lineHeight, float spacingY, double share) {
    LaneHeights h;
    if (rows == 0) {
        h.plot = allotted > 0 ? allotted : 0.0f;
        return h;
    }
    const float available = allotted > 0 ? allotted : remaining;
    h.rowHeight = logicRowHeight(lineHeight);
    h.bar = 6.0f + spacingY;
    h.rest = std::max(available - h.bar, 0.0f);
    // Without a stored share the rows get their own height plus two text lines. Allotted 400,
    // three rows, line height 20 and spacing 4 give a row of 31, a bar of 10 and a rest of 390:
    // lanes 133, plot 257.
    float lanes = share > 0 ? float(share) * h.rest : float(rows) * h.rowHeight + 2 * lineHeight;
    lanes = std::min(lanes, 0.6f * h.rest);
    lanes = std::max(lanes, 2 * h.rowHeight);
    // Must be the last bound: in a low panel the two-row minimum can exceed what is left.
    lanes = std::min(lanes, h.rest);
    h.lanes = lanes;
    h.plot = allotted > 0 ? allotted - h.bar - lanes : -(h.bar + lanes);
    return h;
}

float allottedForPlot(float plotPx, size_t rows, float lineHeight, float spacingY, double share) {
    if (rows == 0 || !(plotPx > 0)) return std::max(plotPx, 0.0f);
    // The plot grows with the allotted height: halve the interval between too small and enough.
    float low = plotPx, high = plotPx;
    while (laneHeights(high, 0, rows, lineHeight, spacingY, share).plot < plotPx && high < 1e7f) high *= 2;
    for (int i = 0; i < 40; ++i) {
        // Invariant of the search: low moves up to heights that are too small, high moves down to
        // heights that suffice, and high is what gets returned.
        const float middle = (low + high) / 2;
        (laneHeights(middle, 0, rows, lineHeight, spacingY, share).plot < plotPx ? low : high) = middle;
    }
    return std::ceil(high);
}

double dragLaneShare(const LaneHeights& h, float dy) {
    const double rest = h.rest;
    const double current = rest > 0 ? h.lanes / rest : 0.0;
    // The least share holds two rows. With a rest of 400 and rows of 31 it is 0.155; dragging down
    // by 40 from lanes of 160 takes the share from 0.4 to 0.3.
    const double lower = 2 * double(h.rowHeight) / rest;
    // If two rows need 0.6 or more, or rest is 0, there is no valid interval for clamp and the
    // share stays as it is.
    if (!(0.6 > lower)) return current;
    return std::clamp(current - double(dy) / rest, lower, 0.6);
}

bool fitLockLimits(bool haveData, double min, double max, double& lo, double& hi) {
    if (!haveData) return false;
    double half = (max - min) / 2;
    // Constant data has no span, so its magnitude, at least 1, is used: a flat 5 gives limits 4.5
    // and 5.5.
    if (!(half > 0)) half = std::max(std::fabs(max), 1.0);
    const double pad = 0.1 * half;
    lo = min - pad;
    hi = max + pad;
    return true;
}

double waveOffsetStep(const WaveWidget& w) {
    const double span = w.yLocked ? w.yMax - w.yMin : w.dataYSpan;
    return std::isfinite(span) && span > 0 ? span / 100 : 0.1;
}

uint8_t visibilityButtonRequest(const WaveWidget& w) {
    if (w.traces.empty()) return 0;
    return std::any_of(w.traces.begin(), w.traces.end(), [](const TraceBind& t) { return !t.hidden; }) ? 1 : 2;
}

std::vector<size_t> powerGroupsShown(const std::vector<dsp::PowerStageInfo>& stages,
                                     const std::vector<TraceBind>& traces) {
    std::vector<size_t> shown;
    for (size_t s = 0; s < stages.size(); ++s) {
        // A stage with first slot 6 and three outputs covers channels 6, 7 and 8.
        const uint64_t first = stages[s].firstSlot, end = first + stages[s].outputCount;
        if (std::any_of(traces.begin(), traces.end(),
                        [&](const TraceBind& t) { return t.channel >= first && t.channel < end; }))
            shown.push_back(s);
    }
    return shown;
}

bool powerEventBelongs(const ToolbarContext::PowerEventMark& mark, const std::vector<TraceBind>& traces) {
    const auto bound = [&](int32_t channel) {
        return channel >= 0 &&
               std::any_of(traces.begin(), traces.end(), [&](const TraceBind& t) { return t.channel == channel; });
    };
    return bound(mark.frequencyChannel) || bound(mark.phaseChannel);
}

}  // namespace gui
