/*
 * Keeps each cursor as a time and as a fraction of the view, and lets one drive the other: the
 * fraction while the view follows, the time while it is frozen. cursorsBeforeData relies on
 * followedLastFrame to notice the change between the two and converts once at that point. Drags
 * and typed times feed the same fields, and cursorReadout derives sample numbers and distances
 * from the times alone.
 */
#include "gui/panels/WaveCursors.h"

#include <algorithm>
#include <cmath>

#include "gui/panels/WaveView.h"

namespace gui {

namespace {

double fraction(double t, double lo, double hi) {
    const double span = hi - lo;
    // The negated test also catches a NaN span, which gives the middle like an empty one.
    if (!(span > 0)) return 0.5;
    const double f = (t - lo) / span;
    return std::isnan(f) ? 0.5 : std::clamp(f, 0.0, 1.0);
}

double at(double f, double lo, double hi) { return lo + std::clamp(f, 0.0, 1.0) * (hi - lo); }

}  // namespace

void cursorsOff(WaveWidget& w) {
    w.cursorDragging = false;
    w.cursorsPlaced = false;
    w.recordedViewValid = false;
    w.cursorAInside = false;
    w.cursorBInside = false;
    w.deltaX = 0;
    w.inverseDeltaX = 0;
    w.fractionsTrackView = w.followLatest;
}

void cursorsBeforeData(WaveWidget& w, double lo, double hi, bool following) {
    if (!w.cursorsOn) {
        cursorsOff(w);
        return;
    }
    const bool valid = hi > lo;
    if (!w.cursorsPlaced) {
        // Placement waits for a usable range; [0, 10] then gives 2.5 and 7.5.
        if (!valid) return;
        w.cursorFractionA = 0.25;
        w.cursorFractionB = 0.75;
        w.cursorA = at(0.25, lo, hi);
        w.cursorB = at(0.75, lo, hi);
        w.cursorsPlaced = true;
        w.fractionsTrackView = following;
        w.recordedViewValid = false;
        return;
    }
    if (following) {
        if (!w.followedLastFrame) {
            // The range passed in may already be the live one, so the fractions come from the last
            // frozen view. A cursor at 3 s in a recorded view of 2 to 6 s resumes at 0.25 of the
            // live view.
            if (w.recordedViewValid) {
                const double r0 = w.recordedViewT0, r1 = w.recordedViewT1;
                w.cursorFractionA = r1 > r0 ? fraction(w.cursorA, r0, r1) : 0.25;
                w.cursorFractionB = r1 > r0 ? fraction(w.cursorB, r0, r1) : 0.75;
            } else if (valid) {
                w.cursorFractionA = fraction(w.cursorA, lo, hi);
                w.cursorFractionB = fraction(w.cursorB, lo, hi);
            }
            w.recordedViewValid = false;
        }
        w.cursorA = at(w.cursorFractionA, lo, hi);
        w.cursorB = at(w.cursorFractionB, lo, hi);
        w.fractionsTrackView = true;
        return;
    }
    // Done only on the first frozen frame; repeating it would drag the cursors along when the
    // frozen view is panned.
    if (w.followedLastFrame) {
        w.cursorA = at(w.cursorFractionA, lo, hi);
        w.cursorB = at(w.cursorFractionB, lo, hi);
    }
    w.fractionsTrackView = false;
    if (!valid) return;
    // Fractions are clamped, so a cursor panned out of view gets 0 or 1 here while its time stays
    // untouched.
    w.cursorFractionA = fraction(w.cursorA, lo, hi);
    w.cursorFractionB = fraction(w.cursorB, lo, hi);
    w.recordedViewT0 = lo;
    w.recordedViewT1 = hi;
    w.recordedViewValid = true;
}

void cursorDragged(WaveWidget& w, bool cursorA, double t, double lo, double hi, bool following) {
    double& time = cursorA ? w.cursorA : w.cursorB;
    if (!following) {
        time = t;
        return;
    }
    double& f = cursorA ? w.cursorFractionA : w.cursorFractionB;
    f = fraction(t, lo, hi);
    time = at(f, lo, hi);
}

void cursorTyped(WaveWidget& w, bool cursorA, double t) {
    (cursorA ? w.cursorA : w.cursorB) = t;
    w.cursorsPlaced = true;
    const double lo = w.visibleT0, hi = w.visibleT1;
    // The next following frame recomputes the time from the clamped fraction, so a time typed
    // outside the range ends at its edge.
    if (!(hi > lo)) return;
    w.cursorFractionA = fraction(w.cursorA, lo, hi);
    w.cursorFractionB = fraction(w.cursorB, lo, hi);
    if (w.followLatest) return;
    w.recordedViewT0 = lo;
    w.recordedViewT1 = hi;
    w.recordedViewValid = true;
}

double cursorKeyStep(double t, bool right, bool shift, double lo, double hi, double origin, double rate) {
    if (shift) {
        if (!(hi > lo)) return t;
        const double step = (hi - lo) / 100;
        t += right ? step : -step;
    } else if (rate > 0) {
        uint64_t i = sampleIndex((t - origin) * rate);
        // The index is unsigned, so a step left from sample 0 must stay there instead of wrapping.
        i = right ? i + 1 : (i > 0 ? i - 1 : 0);
        t = double(i) / rate + origin;
    }
    return hi > lo ? std::clamp(t, lo, hi) : t;
}

void cursorReadout(WaveWidget& w, double origin, double rate, bool fromSnapshot, uint64_t newest) {
    const auto readout = [&](double t, uint64_t& sample, bool& inside) {
        const double position = (t - origin) * rate;
        inside = false;
        // NaN fails this test too; the cursor then counts as outside and its sample number keeps
        // the old value.
        if (!(position >= -0.5)) return;
        sample = sampleIndex(position);
        inside = fromSnapshot ? sample >= w.snapshotStart && sample < w.snapshotEnd : sample < newest;
    };
    readout(w.cursorA, w.cursorASample, w.cursorAInside);
    readout(w.cursorB, w.cursorBSample, w.cursorBInside);
    w.deltaX = std::fabs(w.cursorB - w.cursorA);
    w.inverseDeltaX = w.deltaX > 0 ? 1.0 / w.deltaX : 0.0;
}

}  // namespace gui
