/*
 * Runs the cursor bookkeeping of a wave widget on plain numbers, without drawing. A cursor is held
 * both as a time and as a fraction of the view: in a following view the fraction rules and the
 * time moves along, in a frozen one the time rules and the fraction is derived from it. The
 * frame() helper plays one frame and then stores the view and the follow state, which the next
 * call needs to notice a change between the two modes. The order of the frames in a test is
 * therefore part of its input.
 */
#include <gtest/gtest.h>

#include "gui/panels/WaveCursors.h"

namespace {

gui::WaveWidget withCursors() {
    gui::WaveWidget w;
    w.cursorsOn = true;
    return w;
}

// A frame of the widget's cursor bookkeeping over the view [lo, hi].
void frame(gui::WaveWidget& w, double lo, double hi, bool following) {
    w.followLatest = following;
    gui::cursorsBeforeData(w, lo, hi, following);
    // Stored only after the call, which still has to find the view of the frame before in these
    // fields.
    w.visibleT0 = lo;
    w.visibleT1 = hi;
    w.followedLastFrame = following;
}

TEST(WaveCursors, PlacedAtAQuarterAndThreeQuartersRidingWithAFollowingView) {
    gui::WaveWidget w = withCursors();
    frame(w, 0, 0, true);
    EXPECT_FALSE(w.cursorsPlaced) << "not in an empty view";
    frame(w, 10, 14, true);
    ASSERT_TRUE(w.cursorsPlaced);
    // 10 + 4 * 0.25 = 11 and 10 + 4 * 0.75 = 13.
    EXPECT_DOUBLE_EQ(w.cursorA, 11);
    EXPECT_DOUBLE_EQ(w.cursorB, 13);
    frame(w, 12, 16, true);
    EXPECT_DOUBLE_EQ(w.cursorA, 13);
    EXPECT_DOUBLE_EQ(w.cursorB, 15);
    // Dragged while following: a fraction of the view, never outside it.
    gui::cursorDragged(w, false, 30, 12, 16, true);
    // 30 is cut to the view's end at 16, giving the fraction 1, which puts the cursor at 18 in the
    // next view.
    EXPECT_DOUBLE_EQ(w.cursorB, 16);
    EXPECT_DOUBLE_EQ(w.cursorFractionB, 1.0);
    frame(w, 14, 18, true);
    EXPECT_DOUBLE_EQ(w.cursorB, 18);
    // A view without width would mean a division by zero, so the fraction becomes the middle.
    gui::cursorDragged(w, true, 5, 14, 14, true);
    EXPECT_DOUBLE_EQ(w.cursorFractionA, 0.5) << "an empty view";
}

TEST(WaveCursors, AFrozenViewKeepsTheTimesAndFollowResumesFromTheRecordedView) {
    gui::WaveWidget w = withCursors();
    frame(w, 0, 4, true);
    frame(w, 2, 6, true);    // A 3, B 5
    frame(w, 0, 10, false);  // frozen: zoomed out on its first frame, placed by the fractions
    // The fractions 0.25 and 0.75 are applied once more to the view [0, 10], instead of keeping
    // the times 3 and 5.
    EXPECT_DOUBLE_EQ(w.cursorA, 2.5);
    EXPECT_DOUBLE_EQ(w.cursorB, 7.5);
    frame(w, 0, 20, false);  // zoomed further: the times stay
    EXPECT_DOUBLE_EQ(w.cursorA, 2.5);
    // The time rules now, and the fraction is worked out from it: 2.5 / 20.
    EXPECT_DOUBLE_EQ(w.cursorFractionA, 0.125);
    gui::cursorDragged(w, true, -3, 0, 20, false);
    EXPECT_DOUBLE_EQ(w.cursorA, -3) << "a frozen drag keeps its time";
    frame(w, 0, 20, false);
    frame(w, 100, 104, true);  // follow resumes: fractions from the last frozen view
    // Taken from the recorded view [0, 20]: -3 lies before it and is cut to 0, while 7.5 / 20 =
    // 0.375 puts B at 100 + 4 * 0.375 = 101.5.
    EXPECT_DOUBLE_EQ(w.cursorFractionA, 0.0);
    EXPECT_DOUBLE_EQ(w.cursorFractionB, 0.375);
    EXPECT_DOUBLE_EQ(w.cursorA, 100);
    EXPECT_DOUBLE_EQ(w.cursorB, 101.5);
    // The recorded view has been used up, so a later freeze cannot meet an old one.
    EXPECT_FALSE(w.recordedViewValid);
}

TEST(WaveCursors, TypedTimesAreTakenAsTheyAre) {
    gui::WaveWidget w = withCursors();
    frame(w, 0, 8, false);
    gui::cursorTyped(w, true, 1.234567891);
    EXPECT_DOUBLE_EQ(w.cursorA, 1.234567891);
    EXPECT_TRUE(w.cursorsPlaced);
    EXPECT_TRUE(w.recordedViewValid) << "a frozen panel records the view";
    gui::cursorTyped(w, false, 100);
    EXPECT_DOUBLE_EQ(w.cursorB, 100) << "outside the view too";
    // Only the fraction is limited to the view; the time stays at 100.
    EXPECT_DOUBLE_EQ(w.cursorFractionB, 1.0);
}

TEST(WaveCursors, ArrowKeysStepBySampleOrHundredthOfTheView) {
    struct Case {
        const char* what;
        double t;
        bool right, shift;
        double lo, hi, expected;
    };
    // Samples lie at 1 + n / 100 seconds. 1.504 counts as sample 50, so one step left is sample 49
    // at 1.49. Sample 0 is the lowest, so 1.0 and 0.2 both end at 1.0. With shift the step is (10
    // - 0) / 100 = 0.1, which is nothing in an empty view.
    const double origin = 1.0, rate = 100;
    const Case cases[] = {
        {"one sample right", 1.5, true, false, 0, 10, 1.51},
        {"one sample left from between samples", 1.504, false, false, 0, 10, 1.49},
        {"left at the origin stays at it", 1.0, false, false, 0, 10, 1.0},
        {"left of the origin", 0.2, false, false, 0, 10, 1.0},
        {"a hundredth with shift", 5, true, true, 0, 10, 5.1},
        {"shift in an empty view", 5, true, true, 3, 3, 5},
        {"clamped to the view", 9.995, true, false, 0, 10, 10},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(gui::cursorKeyStep(c.t, c.right, c.shift, c.lo, c.hi, origin, rate), c.expected, 1e-12) << c.what;
}

TEST(WaveCursors, TheReadoutSaysWhetherTheDataHoldsTheCursorsSamples) {
    gui::WaveWidget w = withCursors();
    struct Case {
        const char* what;
        double a, b;
        bool snapshot;
        bool insideA, insideB;
        uint64_t sampleA;
        double dx, inverse;
    };
    // Origin 2 s, 1000 Hz, 5000 samples written; a snapshot of [1000, 3000).
    w.snapshotStart = 1000;
    w.snapshotEnd = 3000;
    // The sample is (t - 2) * 1000, rounded: 1.9995 gives -0.5 and still counts as sample 0, but
    // 1.999 gives -1 and is outside. 7.5 gives 5500, past the 5000 written. 5.5 gives 3500, which
    // is written but past the snapshot's end at 3000. Equal times give an inverse of 0 instead of
    // infinity.
    const Case cases[] = {
        {"both inside, live", 3.0, 3.5, false, true, true, 1000, 0.5, 2.0},
        {"same time", 4.0, 4.0, false, true, true, 2000, 0.0, 0.0},
        {"half a sample before the origin", 1.9995, 2.1, false, true, true, 0, 0.1005, 1 / 0.1005},
        {"more than half a sample before it", 1.999, 2.1, false, false, true, 0, 0.101, 1 / 0.101},
        {"beyond the newest", 3.0, 7.5, false, true, false, 1000, 4.5, 1 / 4.5},
        {"beyond the snapshot", 3.0, 5.5, true, true, false, 1000, 2.5, 0.4},
        {"before the snapshot", 2.5, 4.0, true, false, true, 500, 1.5, 1 / 1.5},
    };
    for (const Case& c : cases) {
        w.cursorA = c.a;
        w.cursorB = c.b;
        gui::cursorReadout(w, 2.0, 1000, c.snapshot, 5000);
        EXPECT_EQ(w.cursorAInside, c.insideA) << c.what;
        EXPECT_EQ(w.cursorBInside, c.insideB) << c.what;
        // The sample number is compared only for a cursor inside the data.
        if (c.insideA) {
            EXPECT_EQ(w.cursorASample, c.sampleA) << c.what;
        }
        EXPECT_NEAR(w.deltaX, c.dx, 1e-12) << c.what;
        // The looser tolerance allows for the inverse enlarging an error in a short distance,
        // about a hundredfold at 0.1.
        EXPECT_NEAR(w.inverseDeltaX, c.inverse, 1e-9) << c.what;
    }
}

TEST(WaveCursors, TurnedOffTheyAreCleared) {
    gui::WaveWidget w = withCursors();
    frame(w, 0, 4, false);
    frame(w, 0, 4, false);
    // Fills the readout first, so that the clearing below has something to clear: A at 1 s is
    // sample 100 of 1000.
    gui::cursorReadout(w, 0, 100, false, 1000);
    ASSERT_TRUE(w.cursorAInside);
    w.cursorsOn = false;
    frame(w, 0, 4, true);
    EXPECT_FALSE(w.cursorsPlaced);
    EXPECT_FALSE(w.cursorAInside);
    EXPECT_FALSE(w.recordedViewValid);
    EXPECT_EQ(w.deltaX, 0.0);
    EXPECT_EQ(w.inverseDeltaX, 0.0);
    // Back to fractions, so cursors turned on again start like new ones.
    EXPECT_TRUE(w.fractionsTrackView);
}

}  // namespace
