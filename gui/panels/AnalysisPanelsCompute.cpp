/*
 * Runs the computing cycle of the trend, histogram and XY panels and answers position queries on
 * their results. A refresh first updates the frozen copy, which may mark the panel dirty, then
 * asks analysisDue whether to compute, and only then builds an input and runs the kernel. Trend
 * and histogram share one template; XY has its own cycle because its two channels must cover the
 * same samples. Results, error tags and the last range stay in the panel state between calls. The
 * remaining functions only read a finished result.
 */
#include "gui/panels/AnalysisPanelsCompute.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/TranslationHook.h"

namespace gui {

namespace {

using dsp::analysis::AnalysisInput;

bool rangeMoved(const AnalysisFeed& feed, uint64_t lastBegin, uint64_t lastEnd) {
    return feed.begin != lastBegin || feed.end != lastEnd;
}

// The copy of one source while the canvas stands still: dropped when the source changed or the
// canvas moves again; taken when it stands still (at once again after a change of source).
void keepFrozen(AnalysisFrozenInput& frozen, bool& held, bool& dirty, bool* refitY, const dsp::ChannelStore& store,
                uint16_t channel, const AnalysisFeed& feed) {
    // held tells that a copy exists. A change of source on a still canvas drops the old copy and
    // takes the new one within the same call. If the capture fails, held stays false, live samples
    // are used meanwhile, and the next call tries again.
    bool capture = !held && feed.frozen;
    if (held && frozen.channel != channel) {
        resetFrozenInput(frozen);
        held = false;
        dirty = true;
        if (refitY) *refitY = true;
        capture = feed.frozen;
    } else if (held && !feed.frozen) {
        resetFrozenInput(frozen);
        held = false;
        dirty = true;
    }
    if (capture && captureFrozenInput(store, channel, feed, frozen)) {
        held = true;
        dirty = true;
    }
}

// The range both XY channels hold within the feed's.
void commonRange(const dsp::ChannelStore& store, uint16_t x, uint16_t y, const AnalysisFeed& feed, uint64_t& begin,
                 uint64_t& end) {
    // For a feed of [0, 1000), with x holding [100, 1000) and y [300, 900), this gives [300, 900).
    // Without overlap begin can reach or pass end, so callers must check. A channel absent from
    // the store does not narrow the range.
    begin = feed.begin;
    end = feed.end;
    for (uint16_t channel : {x, y}) {
        const dsp::ChannelTrace* trace = store.trace(channel);
        if (!trace) continue;
        const uint64_t written = trace->samplesWritten();
        begin = std::max(begin, trace->oldestHeld(written));
        end = std::min(end, written);
    }
}

// Samples are paired by index, so the longer input loses its tail: 500 and 498 values become 498
// pairs.
void cutToCommonCount(AnalysisInput& x, AnalysisInput& y) {
    const uint64_t n = std::min(x.count, y.count);
    x.count = y.count = n;
}

// The single-source cycle of the trend and the histogram: upkeep, then the kernel when due.
template <class State, class Kernel>
bool refreshSingle(State& s, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now, bool* refitY,
                   const Kernel& kernel) {
    // Must come before analysisDue, because it can set dirty and so force a computation in this
    // very call.
    keepFrozen(s.frozen, s.held, s.dirty, refitY, store, s.source.channel, feed);
    if (!analysisDue(s.nextDue, s.dirty, s.refreshHz, now, rangeMoved(feed, s.lastBegin, s.lastEnd), s.held))
        return false;
    AnalysisInput input;
    bool built = true;
    if (s.held) {
        input = frozenInput(s.frozen);
        s.lastBegin = s.frozen.rangeBegin;
        s.lastEnd = s.frozen.rangeEnd;
    } else {
        built = buildInput(store, s.source.channel, feed, s.scratch, input);
        // Recorded even when the build failed, so a failure is tried again only once the range
        // moves or the panel is dirty.
        s.lastBegin = feed.begin;
        s.lastEnd = feed.end;
    }
    if (built) {
        s.result = kernel(input);
        s.why = s.result.error;
    } else {
        // The old result is dropped, so it cannot stand beside the new reason.
        s.result = {};
        s.why = input.reason;
    }
    s.dirty = false;
    return true;
}

}  // namespace

// Nothing here notices a changed statistic or window. Whoever changes them must set dirty, without
// which a frozen panel keeps its old result.
bool refreshTrend(TrendPanelState& s, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now) {
    return refreshSingle(s, store, feed, now, &s.refitY, [&](const AnalysisInput& input) {
        return dsp::analysis::buildTrend(input, s.stat, s.windowMs, kTrendPoints);
    });
}

bool refreshHistogram(HistogramPanelState& s, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now) {
    return refreshSingle(s, store, feed, now, nullptr, [](const AnalysisInput& input) {
        return dsp::analysis::buildHistogram(input, kHistogramBins);
    });
}

bool refreshXY(XYPanelState& s, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now) {
    const uint16_t cx = s.sourceX.channel, cy = s.sourceY.channel;
    if (s.held && (s.frozenX.channel != cx || s.frozenY.channel != cy || !feed.frozen)) {
        resetFrozenInput(s.frozenX);
        resetFrozenInput(s.frozenY);
        s.held = false;
        s.dirty = true;
    }
    if (!s.held && feed.frozen) {
        // Both copies over one range, so they pair sample by sample.
        AnalysisFeed common = feed;
        commonRange(store, cx, cy, feed, common.begin, common.end);
        common.valid = common.begin < common.end;
        // Both copies or neither: if Y fails after X succeeded, X is reset too. held may only be
        // true when the two form a pair.
        if (captureFrozenInput(store, cx, common, s.frozenX) && captureFrozenInput(store, cy, common, s.frozenY)) {
            s.held = true;
            s.dirty = true;
        } else {
            resetFrozenInput(s.frozenX);
            resetFrozenInput(s.frozenY);
        }
    }
    if (!analysisDue(s.nextDue, s.dirty, s.refreshHz, now, rangeMoved(feed, s.lastBegin, s.lastEnd), s.held))
        return false;
    AnalysisInput x, y;
    bool built = true;
    if (s.held) {
        x = frozenInput(s.frozenX);
        y = frozenInput(s.frozenY);
        // X stands for both, as the two copies were captured over one common range.
        s.lastBegin = s.frozenX.rangeBegin;
        s.lastEnd = s.frozenX.rangeEnd;
    } else {
        uint64_t begin = 0, end = 0;
        commonRange(store, cx, cy, feed, begin, end);
        if (!buildInputOver(store, cx, feed, begin, end, s.scratchX, x)) {
            built = false;
            s.why = x.reason;
        } else if (!buildInputOver(store, cy, feed, begin, end, s.scratchY, y)) {
            built = false;
            s.why = y.reason;
        }
        // The feed's range is stored, not the common one, because rangeMoved compares against the
        // feed.
        s.lastBegin = feed.begin;
        s.lastEnd = feed.end;
    }
    if (built) {
        cutToCommonCount(x, y);
        s.result = dsp::analysis::buildXY(x, y, kXYCells);
        s.why = s.result.error;
    } else {
        s.result = {};
    }
    s.dirty = false;
    return true;
}

// Returns points.size() when there are no points, so callers must check before indexing. Of two
// equally near points the earlier wins: times 0 and 1 with x = 0.5 give index 0.
size_t nearestTrendPoint(const std::vector<dsp::analysis::TrendPoint>& points, double x) {
    size_t best = points.size();
    double bestDistance = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const double d = std::fabs(points[i].time - x);
        if (best == points.size() || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int histogramBinAt(const dsp::analysis::HistogramResult& result, double x) {
    const auto& bins = result.bins;
    for (size_t i = 0; i < bins.size(); ++i) {
        // Bins exclude their upper edge, except the last, which would otherwise lose the maximum.
        // For bins 0 to 1 and 1 to 2, both x = 1 and x = 2 give bin 1, and 2.1 gives -1.
        const bool last = i + 1 == bins.size();
        if (bins[i].lower <= x && (x < bins[i].upper || (last && x <= bins[i].upper))) return int(i);
    }
    return -1;
}

double histogramBarWidth(const dsp::analysis::HistogramResult& result) {
    double width = 0;
    for (const auto& bin : result.bins) width = std::max(width, bin.upper - bin.lower);
    // With no bins, or bins of no width, 1.0 keeps the bar width positive.
    return width > 0 ? width : 1.0;
}

std::string histogramStatusText(const dsp::analysis::HistogramResult& result, bool shown, bool clipped) {
    std::string note;
    toolbarNoteText(shown ? result.budget : dsp::analysis::AnalysisBudget{}, clipped, note);
    if (!shown) return note;
    std::string summary = korvessan::trFmtCut(160, "n=%llu  min %.6g  max %.6g  mean %.6g  σ %.6g",
                                              (unsigned long long)result.finiteValues, result.minimum, result.maximum,
                                              result.mean, result.stddev);
    if (!note.empty()) summary += " · " + note;
    return summary;
}

XYBounds xyBounds(const dsp::analysis::XYResult& result) {
    XYBounds b{result.xMin, result.xMax, result.yMin, result.yMax};
    // A flat axis is widened by 0.5 each way, so values all at 3 span 2.5 to 3.5. xyCellAt divides
    // by this span and needs it above 0.
    if (!(b.xMax > b.xMin)) {
        b.xMin -= 0.5;
        b.xMax += 0.5;
    }
    if (!(b.yMax > b.yMin)) {
        b.yMin -= 0.5;
        b.yMax += 0.5;
    }
    return b;
}

bool xyCellAt(const dsp::analysis::XYResult& result, const XYBounds& b, double x, double y, XYCellPick& pick) {
    const uint64_t columns = result.gridColumns, rows = result.gridRows;
    if (columns == 0 || rows == 0 || result.density.size() < columns * rows) return false;
    const auto cell = [](double v, double lo, double hi, uint64_t n) {
        // With bounds 0 to 10 and 5 cells, 3 falls in cell 1, and 10 gives 5, lowered to the last
        // cell, 4. Positions outside the bounds go to the nearest edge cell. The double is bounded
        // before the cast because a huge value would not fit the integer.
        const double f = std::floor((v - lo) / (hi - lo) * double(n));
        return f > 0 ? std::min(n - 1, uint64_t(std::min(f, double(n)))) : uint64_t(0);
    };
    pick.column = cell(x, b.xMin, b.xMax, columns);
    pick.row = cell(y, b.yMin, b.yMax, rows);
    // Reports the centre of the cell, not the position asked for: cell 1 of 5 over 0 to 10 gives
    // 3.
    pick.x = b.xMin + (double(pick.column) + 0.5) * (b.xMax - b.xMin) / double(columns);
    pick.y = b.yMin + (double(pick.row) + 0.5) * (b.yMax - b.yMin) / double(rows);
    // The grid is stored row by row, so the row is multiplied by the column count.
    pick.count = uint64_t(result.density[pick.row * columns + pick.column]);
    return true;
}

}  // namespace gui
