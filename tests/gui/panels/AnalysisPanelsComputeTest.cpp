/*
 * Feeds known sample ramps to a channel store and checks what the trend, histogram and XY panels
 * compute from them, along with the hover lookups and the histogram's statistics text. Nothing is
 * drawn: a test fills a panel state, passes it to a refresh function with a sample range and a
 * time in seconds, then reads the result and the bookkeeping left in that state. The state carries
 * over from one refresh to the next, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/panels/AnalysisPanelsCompute.h"

namespace {

// Three channels of a ramp 0, 1, 2, ... (channel 1 doubled, channel 2 constant) at 1 kHz.
class Store : public ::testing::Test {
protected:
    Store() { store.configure(3, 0, 65536); }
    // Continues the ramp where the last call stopped, so channel 0's value equals its sample
    // index: after push(2000), push(3000) writes 2000 to 4999. The three channels get equally many
    // samples and stay aligned.
    void push(uint64_t n) {
        std::vector<float> ramp(n), twice(n), flat(n, 7.0f);
        for (uint64_t i = 0; i < n; ++i) {
            ramp[i] = float(written + i);
            twice[i] = 2 * ramp[i];
        }
        store.onAnalog(0, ramp.data(), uint32_t(n));
        store.onAnalog(1, twice.data(), uint32_t(n));
        store.onAnalog(2, flat.data(), uint32_t(n));
        written += n;
    }
    // The range is half open and counts samples: feed(500, 1500) covers indexes 500 to 1499, one
    // second at 1 kHz. An empty range is marked not valid.
    gui::AnalysisFeed feed(uint64_t begin, uint64_t end, bool frozen = false) const {
        gui::AnalysisFeed f;
        f.begin = begin;
        f.end = end;
        f.rate = 1000;
        f.valid = begin < end;
        f.frozen = frozen;
        return f;
    }
    static gui::AnalysisSourceLayout source(uint16_t channel) {
        gui::AnalysisSourceLayout s;
        s.has = true;
        s.channel = channel;
        return s;
    }

    dsp::ChannelStore store;
    uint64_t written = 0;
};

TEST_F(Store, ATrendShorterThanItsWindowGivesOnePoint) {
    push(1000);
    gui::TrendPanelState trend;
    trend.source = source(0);
    trend.stat = dsp::analysis::TrendStat::Mean;
    trend.windowMs = 250;
    ASSERT_TRUE(gui::refreshTrend(trend, store, feed(0, 1000), 0.0));
    ASSERT_TRUE(trend.result.ok);
    // 1000 samples at 1 kHz last 1000 ms, which is four windows of 250 ms.
    ASSERT_EQ(trend.result.points.size(), 4u);
    // The first window holds 0 to 249, whose mean is 249 / 2 = 124.5.
    EXPECT_DOUBLE_EQ(trend.result.points[0].value, 124.5);
    EXPECT_FALSE(trend.dirty);
    EXPECT_EQ(trend.lastEnd, 1000u);

    trend.dirty = true;
    ASSERT_TRUE(gui::refreshTrend(trend, store, feed(900, 1000), 0.1));
    EXPECT_EQ(trend.result.points.size(), 1u) << "100 ms in a window of 250 ms";
}

TEST_F(Store, RecomputationFollowsTheRefreshRateAndAMovingRange) {
    push(2000);
    gui::HistogramPanelState hist;
    hist.source = source(0);
    // Two refreshes a second make the interval 0.5 s. The call at 0.2 is too early, the one at 0.6
    // is due but sees the same range, and the one at 1.2 is both due and moved.
    hist.refreshHz = 2;
    EXPECT_TRUE(gui::refreshHistogram(hist, store, feed(0, 1000), 0.0));
    EXPECT_FALSE(gui::refreshHistogram(hist, store, feed(500, 1500), 0.2)) << "not due before 0.5 s";
    EXPECT_FALSE(gui::refreshHistogram(hist, store, feed(0, 1000), 0.6)) << "due, but the range did not move";
    EXPECT_TRUE(gui::refreshHistogram(hist, store, feed(500, 1500), 1.2));
    EXPECT_EQ(hist.lastBegin, 500u);
    EXPECT_DOUBLE_EQ(hist.result.minimum, 500);

    // A range that became unusable replaces the result with an empty one.
    hist.dirty = true;
    // Only 2000 samples exist, so this range holds none. The dirty flag gets past the interval, as
    // just 0.1 s has gone by since the last computation, and the call still reports a change.
    EXPECT_TRUE(gui::refreshHistogram(hist, store, feed(5000, 6000), 1.3));
    EXPECT_FALSE(hist.result.ok);
    EXPECT_TRUE(hist.result.bins.empty());
    EXPECT_EQ(hist.why, "no_samples");
}

TEST_F(Store, AStillCanvasKeepsItsResultsUntilItMovesAgain) {
    push(2000);
    gui::TrendPanelState trend;
    trend.source = source(0);
    gui::HistogramPanelState hist;
    hist.source = source(0);
    gui::XYPanelState xy;
    xy.sourceX = source(0);
    xy.sourceY = source(1);
    const auto refreshAll = [&](const gui::AnalysisFeed& f, double now) {
        gui::refreshTrend(trend, store, f, now);
        gui::refreshHistogram(hist, store, f, now);
        gui::refreshXY(xy, store, f, now);
    };
    // The first refresh with a still canvas copies samples 1000 to 1999 into each panel and
    // computes from that copy.
    refreshAll(feed(1000, 2000, true), 0.0);
    ASSERT_TRUE(trend.held && hist.held && xy.held);
    ASSERT_TRUE(trend.result.ok && hist.result.ok && xy.result.ok);
    const auto trendPoints = trend.result.points;
    const double histMax = hist.result.maximum;
    const std::vector<float> density = xy.result.density;

    push(3000);  // the live range moves on while the canvas stands still
    refreshAll(feed(4000, 5000, true), 10.0);
    refreshAll(feed(4000, 5000, true), 20.0);
    ASSERT_EQ(trend.result.points.size(), trendPoints.size());
    for (size_t i = 0; i < trendPoints.size(); ++i) EXPECT_EQ(trend.result.points[i].value, trendPoints[i].value);
    EXPECT_EQ(hist.result.maximum, histMax);
    EXPECT_EQ(xy.result.density, density);

    // A toolbar change recomputes from the copy.
    trend.stat = dsp::analysis::TrendStat::Pp;
    trend.dirty = true;
    EXPECT_TRUE(gui::refreshTrend(trend, store, feed(4000, 5000, true), 21.0));
    EXPECT_TRUE(trend.held);
    EXPECT_EQ(trend.lastEnd, 2000u) << "the copy's range";

    // Another source while still: that source's copy at once, and a Y refit.
    trend.source = source(1);
    // Cleared here so that finding it set again below can only come from the change of source. The
    // dirty flag is not set by hand: the refresh notices the new channel itself.
    trend.refitY = false;
    gui::refreshTrend(trend, store, feed(4000, 5000, true), 21.1);
    EXPECT_TRUE(trend.held);
    EXPECT_EQ(trend.frozen.channel, 1);
    // Channel 1 holds twice the index, so 8000 is sample 4000. The new copy is taken from the
    // range of the current feed, not from the 1000 to 2000 of the copy it replaces.
    EXPECT_EQ(trend.frozen.samples.front(), 8000.0f);
    EXPECT_TRUE(trend.refitY);

    // Moving again drops the copies and computes from live data.
    refreshAll(feed(4000, 5000), 22.0);
    EXPECT_FALSE(trend.held || hist.held || xy.held);
    // Zero capacity, not just zero size: the copy's memory is given back when the canvas moves
    // again.
    EXPECT_EQ(trend.frozen.samples.capacity(), 0u);
    EXPECT_DOUBLE_EQ(hist.result.minimum, 4000);
    EXPECT_DOUBLE_EQ(xy.result.xMin, 4000);
}

TEST_F(Store, ClearingTheFrozenCopiesFromOutsideRecomputesFromLiveData) {
    push(1000);
    gui::TrendPanelState trend;
    trend.source = source(0);
    gui::refreshTrend(trend, store, feed(0, 1000, true), 0.0);
    ASSERT_TRUE(trend.held);
    trend.refitY = false;
    // Besides dropping the copy, this marks the panel dirty and asks for a Y refit, so the next
    // refresh does not keep showing the held result.
    gui::analysisClearFrozen(trend);
    EXPECT_FALSE(trend.held);
    EXPECT_TRUE(trend.dirty && trend.refitY);
    EXPECT_FALSE(trend.frozen.ok);

    gui::XYPanelState xy;
    // Both axes use one channel, yet each has a frozen copy of its own, and clearing must drop the
    // two of them.
    xy.sourceX = xy.sourceY = source(0);
    gui::refreshXY(xy, store, feed(0, 1000, true), 0.0);
    ASSERT_TRUE(xy.held);
    gui::analysisClearFrozen(xy);
    EXPECT_FALSE(xy.held || xy.frozenX.ok || xy.frozenY.ok);
    EXPECT_TRUE(xy.dirty);
}

TEST_F(Store, DegenerateDistributionsStayDrawable) {
    push(1000);
    gui::HistogramPanelState hist;
    hist.source = source(2);
    ASSERT_TRUE(gui::refreshHistogram(hist, store, feed(0, 1000), 0.0));
    ASSERT_EQ(hist.result.bins.size(), 1u);
    EXPECT_EQ(hist.result.bins[0].upper - hist.result.bins[0].lower, 0.0);
    // The single bin of a constant channel has no width, and a bar drawn that wide could not be
    // seen, so the bar width falls back to 1.
    EXPECT_EQ(gui::histogramBarWidth(hist.result), 1.0);

    gui::XYPanelState xy;
    xy.sourceX = source(2);  // constant X
    xy.sourceY = source(0);
    ASSERT_TRUE(gui::refreshXY(xy, store, feed(0, 1000), 0.0));
    ASSERT_TRUE(xy.result.ok);
    // One constant axis is enough to reduce the grid to a single cell, even though Y still runs
    // from 0 to 999.
    EXPECT_EQ(xy.result.gridColumns, 1u);
    EXPECT_EQ(xy.result.gridRows, 1u);
    const gui::XYBounds b = gui::xyBounds(xy.result);
    // The constant 7 is widened by 0.5 on either side so that the axis has an extent. Y already
    // has one and keeps its exact range.
    EXPECT_EQ(b.xMin, 6.5);
    EXPECT_EQ(b.xMax, 7.5);
    EXPECT_EQ(b.yMin, 0);
    EXPECT_EQ(b.yMax, 999);
}

TEST_F(Store, XYOfAChannelAgainstItselfIsDiagonal) {
    push(10000);
    gui::XYPanelState xy;
    xy.sourceX = xy.sourceY = source(0);
    ASSERT_TRUE(gui::refreshXY(xy, store, feed(0, 10000), 0.0));
    const auto& r = xy.result;
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.gridColumns, 100u);
    // The density is stored row by row, so row 2, column 3 is at 2 * 100 + 3 = 203. Comparing both
    // conditions checks that diagonal cells are filled as well as that the others are empty.
    for (uint64_t row = 0; row < r.gridRows; ++row)
        for (uint64_t column = 0; column < r.gridColumns; ++column)
            ASSERT_EQ(r.density[row * r.gridColumns + column] > 0, row == column) << row << ", " << column;
}

TEST_F(Store, XYPairsBothChannelsOverTheRangeBothHold) {
    push(1000);
    std::vector<float> extra(500, 1.0f);
    store.onAnalog(0, extra.data(), 500);  // channel 0 ahead of channel 1
    gui::XYPanelState xy;
    xy.sourceX = source(0);
    xy.sourceY = source(1);
    ASSERT_TRUE(gui::refreshXY(xy, store, feed(0, 1500), 0.0));
    ASSERT_TRUE(xy.result.ok) << xy.why;
    EXPECT_EQ(xy.result.xMax, 999) << "only where Y has samples too";
    // The feed asks for 1500 samples but channel 1 ends at 1000, so the 500 extra samples of
    // channel 0 have no partner and are left out.
    EXPECT_EQ(xy.result.budget.inputValues, 1000u);
}

TEST(AnalysisHover, PicksTheNearestPointTheBinAndTheCell) {
    const std::vector<dsp::analysis::TrendPoint> points{{0.0, 1}, {1.0, 2}, {2.0, 3}};
    struct Near {
        double x;
        size_t index;
    };
    // Positions outside the points go to the nearest end, and a tie such as 0.5 goes to the
    // earlier point.
    for (const Near& c : {Near{-5, 0}, Near{0.5, 0}, Near{0.51, 1}, Near{1.5, 1}, Near{9, 2}})
        EXPECT_EQ(gui::nearestTrendPoint(points, c.x), c.index) << c.x;
    // An empty list also gives 0, so a caller has to check for points before using the index.
    EXPECT_EQ(gui::nearestTrendPoint({}, 1.0), 0u);

    dsp::analysis::HistogramResult hist;
    hist.bins = {{0, 1, 5}, {1, 2, 6}, {2, 3, 7}};
    struct Bin {
        double x;
        int bin;
    };
    // A bin owns its lower edge but not its upper one, so 1 falls in bin 1. The last bin owns
    // both, so 3 is still in bin 2, and anything outside gives -1.
    for (const Bin& c : {Bin{-0.1, -1}, Bin{0, 0}, Bin{1, 1}, Bin{2.999, 2}, Bin{3, 2}, Bin{3.01, -1}})
        EXPECT_EQ(gui::histogramBinAt(hist, c.x), c.bin) << c.x;

    dsp::analysis::XYResult xy;
    xy.gridColumns = xy.gridRows = 2;
    xy.density = {1, 2, 3, 4};  // row 0 at the lowest y
    const gui::XYBounds bounds{0, 10, 0, 4};
    struct Cell {
        double x, y;
        uint64_t column, row, count;
    };
    // The bounds make cells 5 wide and 2 high: (9, 1) is column 1, row 0, whose count is 2. Unlike
    // the histogram lookup, a position outside is clamped, so (-50, 99) picks column 0, row 1.
    for (const Cell& c : {Cell{1, 1, 0, 0, 1}, Cell{9, 1, 1, 0, 2}, Cell{1, 3, 0, 1, 3}, Cell{10, 4, 1, 1, 4},
                          Cell{-50, 99, 0, 1, 3}}) {
        gui::XYCellPick pick;
        ASSERT_TRUE(gui::xyCellAt(xy, bounds, c.x, c.y, pick));
        EXPECT_EQ(pick.column, c.column) << c.x;
        EXPECT_EQ(pick.row, c.row) << c.y;
        EXPECT_EQ(pick.count, c.count);
        // The pick reports the centre of its cell, not the position asked for.
        EXPECT_DOUBLE_EQ(pick.x, c.column == 0 ? 2.5 : 7.5);
        EXPECT_DOUBLE_EQ(pick.y, c.row == 0 ? 1.0 : 3.0);
    }
    gui::XYCellPick pick;
    EXPECT_FALSE(gui::xyCellAt(dsp::analysis::XYResult{}, bounds, 1, 1, pick));
}

// A squeezed canvas's histogram shows no bars: its statistics line does not stay behind either.
TEST(AnalysisTexts, TheHistogramsStatisticsGoWithItsBars) {
    dsp::analysis::HistogramResult r;
    r.ok = true;
    r.finiteValues = 1000;
    r.minimum = -998;
    r.maximum = 998;
    r.mean = 0.5;
    r.stddev = 577.25;
    r.budget.sampled = true;
    r.budget.stride = 4;
    // The clipped note does not depend on the bars: it stands alone when they are hidden, without
    // the separator that otherwise precedes it.
    const struct {
        bool shown, clipped;
        const char* text;
    } cases[] = {
        {true, false, "n=1000  min -998  max 998  mean 0.5  σ 577.25 · 抽样 1/4"},
        {true, true, "n=1000  min -998  max 998  mean 0.5  σ 577.25 · 抽样 1/4 · 已裁切"},
        {false, false, ""},
        {false, true, "已裁切"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::histogramStatusText(r, c.shown, c.clipped), c.text) << c.shown << c.clipped;
    // With the sampling budget reset, the 1/4 note disappears and the numbers stay as they were.
    r.budget = {};
    EXPECT_EQ(gui::histogramStatusText(r, true, false), "n=1000  min -998  max 998  mean 0.5  σ 577.25");
}

}  // namespace
