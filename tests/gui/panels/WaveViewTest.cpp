/*
 * These tests check the arithmetic behind a wave panel, free of any drawing: window widths, the
 * time range of a following view and its sample indices, the split of height between plot and
 * logic rows, Y limits, toolbar steps, and which power stages and events concern a plot. Most run
 * tables of inputs that include the awkward ones, such as NaN, reversed ranges and too little
 * room. The height tests build on each other: the allotment and the split bar drag are checked
 * against the layout function itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/panels/WaveView.h"

namespace {

TEST(WaveView, WindowWidthsAreClamped) {
    struct Case {
        double width, maxWindow, expected;
    };
    // The width stays between 0.01 and the maximum, and the maximum itself is never taken below
    // 0.05: a width of 1 within 0.02 gives 0.05. A NaN width falls to the lower limit, a NaN
    // maximum to 0.05.
    const Case cases[] = {
        {0.005, 10, 0.01}, {0.01, 10, 0.01}, {-3, 10, 0.01}, {NAN, 10, 0.01},    {2.5, 10, 2.5},
        {30, 10, 10},      {1, 0.02, 0.05},  {1, NAN, 0.05}, {INFINITY, 10, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::clampWindowSeconds(c.width, c.maxWindow), c.expected) << c.width << " within " << c.maxWindow;
    // One notch up multiplies the width by 0.8 and one down divides by it, so a notch each way
    // cancels out. Clamping comes last: 9 s two notches down would be about 14.06 s and stops at
    // 10.
    EXPECT_DOUBLE_EQ(gui::wheelWindowSeconds(1.0, 1, 10), 0.8);
    EXPECT_DOUBLE_EQ(gui::wheelWindowSeconds(1.0, -1, 10), 1.25);
    EXPECT_DOUBLE_EQ(gui::wheelWindowSeconds(9.0, -2, 10), 10.0);
    EXPECT_DOUBLE_EQ(gui::wheelWindowSeconds(0.011, 1, 10), 0.01);
}

TEST(WaveView, FollowingRangesEndAtTheNewestSampleOrCentreOnTheAnchor) {
    struct Case {
        const char* what;
        double span, rate;
        uint64_t newest;
        double origin;
        bool anchored;
        double anchor, lo, hi;
    };
    // `newest` is a sample count: 5000 at 1000 Hz puts the end at 5 s after the origin. With 300
    // samples the range shrinks to the 0.3 s that exist, but an empty store still gets the full
    // span, so the axis is never of zero width.
    const Case cases[] = {
        {"a full window", 1.0, 1000, 5000, 0, false, 0, 4.0, 5.0},
        {"fewer samples than a window", 1.0, 1000, 300, 0, false, 0, 0.0, 0.3},
        {"an origin during playback", 1.0, 1000, 5000, 100, false, 0, 104.0, 105.0},
        {"an empty store", 0.5, 1000, 0, 2, false, 0, 2.0, 2.5},
        {"at an anchor, whatever is newest", 2.0, 1000, 5000, 0, true, 30, 29.0, 31.0},
    };
    for (const Case& c : cases) {
        const gui::TimeRange r = gui::followRange(c.span, c.rate, c.newest, c.origin, c.anchored, c.anchor);
        EXPECT_DOUBLE_EQ(r.lo, c.lo) << c.what;
        EXPECT_DOUBLE_EQ(r.hi, c.hi) << c.what;
    }
}

TEST(WaveView, ViewTimesBecomeSampleRangesFromTheOrigin) {
    struct Case {
        double lo, hi, origin, rate;
        uint64_t first, end;
    };
    // Indices are rounded, not truncated: (10.2 - 10) x 100 comes out just below 20 in floating
    // point and must still give 20. Times before the origin give 0, a reversed range becomes empty
    // at its end, and huge products stop at 9e18, which still fits a 64-bit integer.
    const Case cases[] = {
        {1.0, 2.0, 0, 1000, 1000, 2000},
        {-1.0, 0.5, 0, 1000, 0, 500},
        {10.2, 10.3, 10, 100, 20, 30},
        {0.00049, 0.0015, 0, 1000, 0, 2},
        {3.0, 1.0, 0, 10, 10, 10},
        {-5, -1, 0, 1000, 0, 0},
        {0, 1e300, 0, 1e300, 0, 9000000000000000000ull},
    };
    for (const Case& c : cases) {
        const gui::SampleRange r = gui::viewSamples(c.lo, c.hi, c.origin, c.rate);
        EXPECT_EQ(r.first, c.first) << c.lo << ".." << c.hi;
        EXPECT_EQ(r.end, c.end) << c.lo << ".." << c.hi;
    }
}

TEST(WaveView, LogicRowsTakeTheirShareWithinTheLimits) {
    const float line = 10;    // a row of 17.5 px
    const float bar = 6 + 4;  // split bar and item spacing
    // The 100 px lose 10 to the split bar. The asked share of 0.9 is cut to 0.6, so the rows get
    // 54 px of the remaining 90 and the plot 36.
    const gui::LaneHeights shared = gui::laneHeights(100, 0, 2, line, 4, 0.9);
    EXPECT_FLOAT_EQ(shared.rest, 100 - bar);
    EXPECT_FLOAT_EQ(shared.lanes, 0.6f * 90) << "at most 0.6 of what is left after the split bar";
    EXPECT_FLOAT_EQ(shared.plot, 100 - bar - 54);
    // A share of 0 means automatic height: 3 x 17.5 + 20 = 72.5 px.
    const gui::LaneHeights automatic = gui::laneHeights(400, 0, 3, line, 4, 0);
    EXPECT_FLOAT_EQ(automatic.lanes, 3 * 17.5f + 2 * line);
    const gui::LaneHeights tiny = gui::laneHeights(400, 0, 2, line, 4, 0.01);
    EXPECT_FLOAT_EQ(tiny.lanes, 2 * 17.5f) << "at least two rows";
    // Only 30 px remain, less than the 35 two rows need, so this limit wins over the two-row
    // minimum.
    const gui::LaneHeights cramped = gui::laneHeights(40, 0, 2, line, 4, 0);
    EXPECT_FLOAT_EQ(cramped.lanes, 30) << "never more than what is left";
    const gui::LaneHeights unallotted = gui::laneHeights(0, 500, 2, line, 4, 0);
    EXPECT_FLOAT_EQ(unallotted.plot, -(bar + unallotted.lanes)) << "the rest of the window less bar and rows";
    // Without rows there is no split bar to subtract either.
    EXPECT_FLOAT_EQ(gui::laneHeights(250, 500, 0, line, 4, 0.5).plot, 250);
    EXPECT_FLOAT_EQ(gui::laneHeights(0, 500, 0, line, 4, 0.5).plot, 0) << "the plot's default height";
}

TEST(WaveView, TheAllotmentForAUsablePlotLeavesItsLogicRowsTheirShare) {
    const float line = 16;
    struct Case {
        size_t rows;
        double share;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{8, 0}, Case{2, 0.3}, Case{2, 0.6}, Case{40, 0}}) {
        const float allotted = gui::allottedForPlot(120, c.rows, line, 4, c.share);
        EXPECT_GE(gui::laneHeights(allotted, 0, c.rows, line, 4, c.share).plot, 120) << c.rows << " " << c.share;
        // One pixel less must miss the 120 px, so the allotment is not just enough but also no
        // more than a pixel too large.
        EXPECT_LT(gui::laneHeights(allotted - 1, 0, c.rows, line, 4, c.share).plot, 120) << c.rows << " " << c.share;
    }
    EXPECT_EQ(gui::allottedForPlot(120, 0, line, 4, 0), 120) << "without logic rows the plot takes it all";
}

TEST(WaveView, DraggingTheSplitBarStoresAShareBetweenTwoRowsAndSixTenths) {
    // The rows start at 55 px of 390. Dragging down by 10 leaves 45 px, a share of about 0.115.
    const gui::LaneHeights h = gui::laneHeights(400, 0, 2, 10, 4, 0);
    EXPECT_DOUBLE_EQ(gui::dragLaneShare(h, 400), 2 * 17.5 / h.rest) << "down by the whole height: two rows";
    EXPECT_DOUBLE_EQ(gui::dragLaneShare(h, -400), 0.6);
    EXPECT_NEAR(gui::dragLaneShare(h, 10), (h.lanes - 10) / h.rest, 1e-6) << "down enlarges the plot";
    // Of 60 px, 50 remain: two rows need 35 but six tenths are only 30. The bounds cross, so a
    // drag keeps the current share.
    const gui::LaneHeights low = gui::laneHeights(60, 0, 2, 10, 4, 0);
    EXPECT_NEAR(gui::dragLaneShare(low, 5), low.lanes / low.rest, 1e-6) << "no room between the bounds";
}

TEST(WaveView, FitAndLockPadsTheDataByATenthOfItsHalfSpan) {
    double lo = 0, hi = 0;
    ASSERT_TRUE(gui::fitLockLimits(true, -1, 3, lo, hi));
    EXPECT_DOUBLE_EQ(lo, -1.2);
    EXPECT_DOUBLE_EQ(hi, 3.2);
    // Flat data has no span to take a tenth of, yet the limits must differ: the padding is 0.5
    // around 5 and 0.1 around 0.2.
    ASSERT_TRUE(gui::fitLockLimits(true, 5, 5, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 4.5);
    EXPECT_DOUBLE_EQ(hi, 5.5);
    ASSERT_TRUE(gui::fitLockLimits(true, 0.2, 0.2, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 0.1);
    EXPECT_DOUBLE_EQ(hi, 0.3);
    EXPECT_FALSE(gui::fitLockLimits(false, 0, 1, lo, hi));
}

TEST(WaveView, TheToolbarsOffsetStepAndVisibilityButtonFollowTheView) {
    gui::WaveWidget w;
    EXPECT_EQ(gui::waveOffsetStep(w), 0.1) << "unlocked, no data in the last frame";
    w.dataYSpan = 250;
    EXPECT_EQ(gui::waveOffsetStep(w), 2.5);
    // Once locked, the limits decide and the data span of 250 no longer counts, even when the
    // locked span is zero, which gives the fallback of 0.1.
    w.yLocked = 1;
    w.yMin = -2;
    w.yMax = 18;
    EXPECT_EQ(gui::waveOffsetStep(w), 0.2) << "a hundredth of the locked span";
    w.yMax = -2;
    EXPECT_EQ(gui::waveOffsetStep(w), 0.1);

    EXPECT_EQ(gui::visibilityButtonRequest(w), 0) << "no traces: disabled";
    w.traces = {{0, "Ua", 1, 0, true}, {1, "Ub", 1, 0, false}};
    EXPECT_EQ(gui::visibilityButtonRequest(w), 1) << "hide all while one is shown";
    w.traces[1].hidden = true;
    EXPECT_EQ(gui::visibilityButtonRequest(w), 2) << "show all with every trace hidden";
}

TEST(WaveView, PowerGroupsAndEventsBelongToThePlotByItsTraces) {
    std::vector<dsp::PowerStageInfo> stages(3);
    // The stages' outputs take slots 4 to 6 and 7 to 9; the third has none. Channel 9 is thus the
    // last output of stage 1, and channel 0 belongs to no stage.
    stages[0].firstSlot = 4, stages[0].outputCount = 3;
    stages[1].firstSlot = 7, stages[1].outputCount = 3;
    stages[2].firstSlot = 10, stages[2].outputCount = 0;
    std::vector<gui::TraceBind> traces(2);
    traces[0].channel = 0;
    traces[1].channel = 9;
    EXPECT_EQ(gui::powerGroupsShown(stages, traces), std::vector<size_t>{1});
    traces[0].channel = 4;
    EXPECT_EQ(gui::powerGroupsShown(stages, traces), (std::vector<size_t>{0, 1}));

    struct Case {
        int32_t frequency, phase;
        bool belongs;
    };
    // The plot now shows channels 4 and 9. One match by either channel is enough, and -1 matches
    // no trace.
    const Case cases[] = {{9, -1, true}, {-1, 4, true}, {3, 4, true}, {3, 5, false}, {-1, -1, false}, {3, -1, false}};
    for (const Case& c : cases) {
        gui::ToolbarContext::PowerEventMark mark;
        mark.frequencyChannel = c.frequency;
        mark.phaseChannel = c.phase;
        EXPECT_EQ(gui::powerEventBelongs(mark, traces), c.belongs) << c.frequency << " / " << c.phase;
    }
}

}  // namespace
