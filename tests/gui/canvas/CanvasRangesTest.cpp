/*
 * Tests how the sample ranges of a canvas are gathered from its panels and the toolbar context.
 * Panels are built by hand with the ranges that drawing would leave in them, and
 * gatherCanvasRanges picks one by kind, order and folding, or falls back to the anchor, a
 * remembered range or the newest samples. The result is also recorded in the canvas, so the steps
 * of the first test build on each other. The last tests cover the cursor pair and the freezing of
 * meter rows.
 */
#include <gtest/gtest.h>

#include "gui/canvas/CanvasRanges.h"
#include "gui/canvas/ToolbarContext.h"

namespace {

// Leaves kind at its default, which is the plot; first and end bound the fetched samples, with end
// excluded.
gui::Panel plot(uint64_t first, uint64_t end) {
    gui::Panel p;
    p.wave.fetchFirst = first;
    p.wave.fetchEnd = end;
    return p;
}

gui::Panel spectro(uint64_t first, uint64_t end) {
    gui::Panel p;
    p.kind = gui::PanelKind::Spectro;
    // A panel owns its SpectroPanel through a pointer that starts out null, so it has to be
    // created before the view is filled in.
    p.spectro = std::make_unique<gui::SpectroPanel>();
    p.spectro->viewFirstSample = first;
    p.spectro->viewEndSample = end;
    return p;
}

struct Ranges : ::testing::Test {
    Ranges() {
        // 50000 samples at 10 kHz are 5 seconds. They fit into the 65536 requested, so sample 0 is
        // still held.
        store.configure(2, 0, 65536);
        std::vector<float> samples(50000, 1.0f);
        store.onAnalog(0, samples.data(), 50000);
        context.sampleRateHz = 10000;
    }
    dsp::ChannelStore store;
    gui::ToolbarContext context;
    gui::WaveCanvas canvas;
};

TEST_F(Ranges, TheScreenRangeComesFromThePanelsOrTheNewestSamples) {
    // The first expanded plot's fetch, before a spectrogram's view.
    canvas.panels.push_back(plot(10, 20));
    canvas.panels[0].collapsed = true;
    canvas.panels.push_back(spectro(0, 0));
    canvas.panels.push_back(spectro(300, 400));
    canvas.panels.push_back(plot(100, 200));
    gui::CanvasRanges r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_TRUE(r.screenValid);
    // The plot wins although it stands last, because expanded plots come before spectrograms. The
    // plot at the top is skipped as it is folded.
    EXPECT_EQ(r.screenFirst, 100u);
    EXPECT_EQ(r.screenEnd, 200u);
    EXPECT_TRUE(canvas.screenRangeValid);
    EXPECT_EQ(canvas.screenFirst, 100u);

    canvas.panels.pop_back();
    r = gui::gatherCanvasRanges(canvas, store, context);
    // The first spectrogram has the empty view 0 to 0 and is passed over in favour of the second.
    EXPECT_EQ(r.screenFirst, 300u);

    // No panel with a range: while still, the one recorded earlier; otherwise the newest second.
    canvas.panels.clear();
    // This relies on the call above, which recorded 300 to 400 in the canvas.
    context.still = true;
    r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_EQ(r.screenFirst, 300u);
    EXPECT_EQ(r.screenEnd, 400u);
    context.still = false;
    r = gui::gatherCanvasRanges(canvas, store, context);
    // One second is 10000 samples, counted back from the end at 50000.
    EXPECT_EQ(r.screenFirst, 40000u);
    EXPECT_EQ(r.screenEnd, 50000u);

    // During playback: the canvas's needed span centred on the anchor.
    context.playback = context.anchored = true;
    context.anchorSeconds = 11.0;
    context.timeOriginSeconds = 10.0;  // sample 10000 sits at 11 s
    canvas.neededSpan = 0.5;
    r = gui::gatherCanvasRanges(canvas, store, context);
    // The anchor lies 1 second after the origin, at sample 10000; half of 0.5 s is 2500 samples to
    // either side.
    EXPECT_EQ(r.screenFirst, 7500u);
    EXPECT_EQ(r.screenEnd, 12500u);
    EXPECT_TRUE(r.anchorValid);
    EXPECT_EQ(r.anchorSeconds, 11.0);
    context.anchorSeconds = 10.1;  // near the start: the window is cut at 0
    r = gui::gatherCanvasRanges(canvas, store, context);
    // Sample 1000 less 2500 would be negative. The start is cut to 0 while the end stays at 3500,
    // so the window shrinks and is not shifted.
    EXPECT_EQ(r.screenFirst, 0u);
    EXPECT_EQ(r.screenEnd, 3500u);

    context.sampleRateHz = 0;
    context.playback = context.anchored = false;
    r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_FALSE(r.screenValid);
    // Without a rate the mark in the canvas is cleared too, so a later still frame cannot reuse
    // the old range.
    EXPECT_FALSE(canvas.screenRangeValid);
}

// The times a screen range stands for are the view's own, also where it reaches beyond the samples
// held: a plot's visible range, a spectrogram's view, the window around the anchor.
TEST_F(Ranges, TheScreenRangeKeepsTheTimesItsViewAsksFor) {
    context.playback = context.anchored = context.squeezed = true;
    context.timeOriginSeconds = 10.0;
    context.anchorSeconds = 16.0;  // beyond the 5 s held
    canvas.neededSpan = 2.0;
    gui::CanvasRanges r = gui::gatherCanvasRanges(canvas, store, context);
    // The window from 15 to 17 s begins at sample 50000, just where the held samples end. No
    // sample range is left, yet the times are still reported.
    EXPECT_FALSE(r.screenValid);
    EXPECT_EQ(r.screenT0, 15.0);
    EXPECT_EQ(r.screenT1, 17.0);
    EXPECT_TRUE(r.squeezed);

    canvas.panels.push_back(spectro(40000, 50000));
    canvas.panels.back().spectro->viewStartSeconds = 14.0;
    canvas.panels.back().spectro->viewEndSeconds = 16.0;
    r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_EQ(r.screenT0, 14.0);
    // Sample 50000 lies at 15 s, so the 16 here must come from the view's own seconds and not from
    // its samples.
    EXPECT_EQ(r.screenT1, 16.0);

    canvas.panels.push_back(plot(45000, 55000));
    canvas.panels.back().wave.visibleT0 = 14.5;
    canvas.panels.back().wave.visibleT1 = 15.5;
    r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_EQ(r.screenEnd, 55000u) << "the plot's range, cut to the held samples by the panels";
    // The plot replaces the spectrogram before it for the times as well, so samples and times come
    // from the same panel.
    EXPECT_EQ(r.screenT0, 14.5);
    EXPECT_EQ(r.screenT1, 15.5);
    context.squeezed = false;
    EXPECT_FALSE(gui::gatherCanvasRanges(canvas, store, context).squeezed);
}

TEST_F(Ranges, TheCursorPairIsTheFirstActiveOneInOrder) {
    canvas.panels.push_back(plot(0, 10));
    canvas.panels.push_back(plot(0, 10));
    canvas.panels.push_back(plot(0, 10));
    canvas.panels[0].wave.cursorsOn = true;  // one cursor outside the data
    canvas.panels[0].wave.cursorAInside = true;
    // Both cursors have to be inside the data for a pair to count, which is why the first plot is
    // passed over.
    canvas.panels[1].wave.cursorsOn = canvas.panels[1].wave.cursorAInside = canvas.panels[1].wave.cursorBInside = true;
    canvas.panels[1].wave.cursorASample = 900;  // B before A
    canvas.panels[1].wave.cursorBSample = 300;
    canvas.panels[2].wave.cursorsOn = canvas.panels[2].wave.cursorAInside = canvas.panels[2].wave.cursorBInside = true;
    gui::CanvasRanges r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_TRUE(r.cursorsValid);
    // The pair is put in ascending order, so 900 and 300 come out as 300 and 900.
    EXPECT_EQ(r.cursorA, 300u);
    EXPECT_EQ(r.cursorB, 900u);
    canvas.panels[1].collapsed = true;
    r = gui::gatherCanvasRanges(canvas, store, context);
    EXPECT_TRUE(r.cursorsValid);
    EXPECT_EQ(r.cursorB, 0u) << "the next active pair";
    canvas.panels[2].wave.cursorsOn = false;
    // What remains is a folded pair, a half pair and one switched off, and none of them counts.
    EXPECT_FALSE(gui::gatherCanvasRanges(canvas, store, context).cursorsValid);
}

TEST_F(Ranges, MeterRowsFreezeWithTheirCanvas) {
    gui::ToolbarContext c;
    c.snapshot = true;
    EXPECT_TRUE(gui::meterRowsFrozen(canvas, c)) << "a snapshot outside acquisition";
    c.snapshot = false;
    EXPECT_FALSE(gui::meterRowsFrozen(canvas, c));
    c.still = c.running = true;  // frozen during acquisition
    // Still during acquisition does not freeze the rows by itself. It takes an expanded plot or
    // spectrogram, as the following steps show.
    EXPECT_FALSE(gui::meterRowsFrozen(canvas, c));
    canvas.panels.push_back(plot(0, 0));
    EXPECT_TRUE(gui::meterRowsFrozen(canvas, c));
    canvas.panels[0].collapsed = true;
    EXPECT_FALSE(gui::meterRowsFrozen(canvas, c));
    canvas.panels.push_back(spectro(0, 0));
    EXPECT_TRUE(gui::meterRowsFrozen(canvas, c));
}

}  // namespace
