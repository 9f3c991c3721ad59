// One frame of a spectrogram over the real analyzer and a real display store filled by the virtual
// device's sine.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/panels/SpectroCurve.h"
#include "gui/panels/SpectroFrame.h"
#include "gui/panels/SpectroReadout.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

using gui::SpectroOutcome;
using spectrotest::kRate;

// Against a full scale of 32768 this is 20 * log10(8000 / 32768), about -12.25 dBFS, the level the
// peak and band checks expect.
constexpr double kAmplitude = 8000;

// A display store with the virtual device's sine, a spectrogram bound to it and its frame input.
struct Rig {
    // The input keeps pointers to this Rig's own store and context, so a Rig must stay where it
    // was built: a copy would still read the first one's samples.
    explicit Rig(double amplitude = kAmplitude) : source(50, amplitude) {
        store.configure(1, 0, 100000);
        panel.hasSignal = true;
        panel.signalChannel = 0;
        panel.signalName = "CH1";
        panel.plotHeight = 300;
        input.store = &store;
        input.context = &context;
        input.plotWidth = 800;
        input.plotHeight = 300;
        input.feed.advancing = true;
        input.maxWindowSeconds = 9;
    }
    // Copies the input's height into the panel before the frame, so a test changes the height in
    // one place. Tests that need the frame's sample source call gui::spectroStep directly and rely
    // on the height set in the constructor.
    SpectroOutcome step() {
        panel.plotHeight = input.plotHeight;
        return gui::spectroStep(panel, input).outcome;
    }
    // Frames until every column of the view that has its samples is computed.
    void settle() {
        // A frame runs before the count is read, so settings changed just before settle() take
        // effect. The cap turns a column that never gets computed into a failure instead of an
        // endless loop. Pending and overwritten columns are not waited for: they may still be
        // missing on return.
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(step(), SpectroOutcome::Waterfall);
            if (panel.unexplainedColumns == 0) return;
        }
        FAIL() << "columns still missing";
    }
    gui::SpectroWorks& works() { return gui::spectroWorks(panel); }
    // The rows [low, high) Hz of display row r.
    std::pair<double, double> rowHz(uint32_t r) const {
        // Bins are split over the rows by integer division, in 64 bits so the product cannot wrap.
        // With 57 bins on 30 rows, row 0 takes bin 0 and row 1 takes bins 1 and 2, as 57 / 30 = 1
        // and 114 / 30 = 3. The last row ends at the last shown bin.
        const dsp::SpectraPlan& p = panel.plan;
        const uint64_t b = p.displayBins, rows = p.rows;
        return {double(r * b / rows) * p.binSpacing, double(r + 1 < rows ? (r + 1) * b / rows : b) * p.binSpacing};
    }
    // The strongest display row of view column j, and its level in dBFS.
    std::pair<uint32_t, double> strongest(uint32_t j) {
        // The view's cells lie column after column, one per row, so column j starts at j * rows.
        // The strict comparison below leaves the lowest row on a tie.
        const uint32_t rows = panel.plan.rows;
        const dsp::SpectraCell* cells = works().viewCells.data() + size_t(j) * rows;
        uint32_t best = 0;
        for (uint32_t r = 1; r < rows; ++r)
            if (cells[r].value > cells[best].value) best = r;
        // The cell carries the bin it was taken from, and the conversion needs it because a
        // single-sided spectrum doubles all bins but the first and the middle one. The window sum
        // must come from the analyzer that computed the cell.
        const double amplitude = dsp::spectraAmplitude(cells[best].value, cells[best].bin, panel.plan.fftSize,
                                                       works().analyzer.windowSums().sum);
        return {best, dsp::spectraDbfs(amplitude, 32768)};
    }

    dsp::ChannelStore store;
    spectrotest::SineSource source;
    dsp::RunContext context = spectrotest::contextOf();
    gui::SpectroPanel panel;
    gui::SpectroFrameInput input;
};

// Gives every TEST_F a fresh Rig at the default amplitude. Plain TESTs build their own, which lets
// one test go through several.
struct SpectroSine : ::testing::Test, Rig {};

TEST_F(SpectroSine, TheBandSitsInTheRowOf50HzAtItsLevel) {
    source.feed(store, 30000);
    for (const dsp::SpectraWindow window : {dsp::SpectraWindow::Flattop, dsp::SpectraWindow::Hann}) {
        // The second pass changes the window on a panel whose cache is already filled, so it also
        // shows that columns of the flat top are not taken for Hann ones.
        panel.window = window;
        panel.resolutionHz = 5;
        panel.maxFreqHz = 500;
        settle();
        ASSERT_GT(panel.columnCount, 10u);
        EXPECT_EQ(panel.pendingColumns + panel.overwrittenColumns, panel.missingColumns);
        // Samples every seventh column. The last two are left out because they may still wait for
        // samples; adding 2 on the left avoids an unsigned wrap that subtracting on the right
        // could cause.
        for (uint32_t j = 0; j + 2 < panel.columnCount; j += 7) {
            ASSERT_TRUE(works().viewPresent[j]) << j;
            const auto [row, dbfs] = strongest(j);
            const auto [low, high] = rowHz(row);
            EXPECT_LE(low, 50.0) << j;
            EXPECT_GT(high, 50.0) << j;
            // The level is checked for the flat top alone: a Hann window reads a tone lying
            // between two bins up to about 1.4 dB low, far outside the 0.2 dB allowed here.
            if (window == dsp::SpectraWindow::Flattop) {
                EXPECT_NEAR(dbfs, 20 * std::log10(kAmplitude / 32768), 0.2) << j;
            }
        }
    }
}

TEST_F(SpectroSine, TheCurvesPeakIsAt50Hz) {
    source.feed(store, 30000);
    panel.style = gui::SpectroStyle::Curve;
    panel.window = dsp::SpectraWindow::Flattop;
    // The step has to come first: it plans, and its frame supplies the callback, base and limit
    // through which the curve's update reads samples.
    const gui::SpectroFrame frame = gui::spectroStep(panel, input);
    ASSERT_EQ(frame.outcome, SpectroOutcome::Curve);
    ASSERT_TRUE(gui::spectroLineUpdate(panel, works().analyzer, context, input.feed, frame.source.callback(),
                                       frame.source.base, frame.source.limit, panel.effectiveFullScale));
    ASSERT_TRUE(panel.linePeak.found);
    EXPECT_NEAR(panel.linePeak.frequencyHz, 50.0, panel.plan.binSpacing);
    EXPECT_NEAR(panel.linePeak.dbfs, 20 * std::log10(kAmplitude / 32768), 0.2);
    // The newest complete window: the next candidate would end beyond the data.
    EXPECT_LE(panel.lineRawEnd, 30000u);
    // lineStep counts decimated samples, so it is multiplied by the decimation before being added
    // to a raw position.
    EXPECT_GT(panel.lineRawEnd + uint64_t(panel.lineStep) * panel.plan.decimation, 30000u);
    char peak[64];
    std::snprintf(peak, sizeof peak, "取自 %.3f s · 峰值 %.4g Hz", panel.lineTakenAtSeconds,
                  panel.linePeak.frequencyHz);
    // Finding the text at position 0 makes this a prefix check; what the caption says after the
    // peak is left open.
    EXPECT_EQ(gui::spectroLineCaption(panel).rfind(peak, 0), 0u) << gui::spectroLineCaption(panel);
}

TEST_F(SpectroSine, ColumnsFillNewestFirstAtMost128AFrame) {
    source.feed(store, 60000);
    // Five of the six seconds fed are shown, which needs more columns than one frame may compute.
    // The assertion on 150 keeps the budget checks below from passing on a view that fits in a
    // single frame.
    panel.windowSeconds = 5;
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    ASSERT_GT(panel.columnCount, 150u);
    const uint32_t computed = panel.columnCount - panel.missingColumns;
    EXPECT_GE(computed, 1u);
    EXPECT_LE(computed, 128u);
    EXPECT_TRUE(works().cache.budgetHit);
    EXPECT_GT(panel.unexplainedColumns, 0u) << "left for later frames";
    // Newest first: every column right of the first computed one is there, up to the pending ones.
    const std::vector<uint8_t>& present = works().viewPresent;
    const size_t firstPresent = std::find(present.begin(), present.end(), 1) - present.begin();
    // Pending columns sit at the right edge and have no complete window yet, so they are cut off
    // the range. A gap inside it would mean the filling had skipped a column.
    for (size_t j = firstPresent; j < present.size() - panel.pendingColumns; ++j) EXPECT_TRUE(present[j]) << j;
    EXPECT_NE(gui::spectraReadoutDetail(panel, works().cache).find("超出本帧预算（每帧最多补 128 列）"),
              std::string::npos);
    // The budget flag describes the latest frame, so it clears once a frame finishes with nothing
    // left over.
    settle();
    EXPECT_FALSE(works().cache.budgetHit);
}

TEST(SpectroStep, RefusalsComeBeforeAnyWork) {
    // Each entry spoils one condition of an otherwise working Rig, so the outcome can be traced to
    // that condition. 6000 Hz lies above the 5000 Hz Nyquist limit of the 10 kHz source; with no
    // earlier plan to fall back on, the result is NoPlan.
    const struct {
        const char* name;
        std::function<void(Rig&)> set;
        SpectroOutcome outcome;
    } cases[] = {
        {"no configuration", [](Rig& t) { t.context.configured = false; }, SpectroOutcome::NoSampleRate},
        {"no rate", [](Rig& t) { t.context.sampleRate = 0; }, SpectroOutcome::NoSampleRate},
        {"an empty store", [](Rig& t) { t.store.reset(); }, SpectroOutcome::NoSamples},
        {"no signal", [](Rig& t) { t.panel.hasSignal = false; }, SpectroOutcome::NoSignal},
        {"a slot beyond the configuration", [](Rig& t) { t.panel.signalChannel = 3; }, SpectroOutcome::MissingChannel},
        {"27 pixels high", [](Rig& t) { t.input.plotHeight = 27; }, SpectroOutcome::TooSmall},
        {"7 pixels wide", [](Rig& t) { t.input.plotWidth = 7; }, SpectroOutcome::TooSmall},
        {"never planned", [](Rig& t) { t.panel.maxFreqHz = 6000; }, SpectroOutcome::NoPlan},
        {"NaN settings from a layout",
         [](Rig& t) {
             t.panel.windowSeconds = std::nan("");
             t.panel.resolutionHz = std::nan("");
         },
         SpectroOutcome::NoPlan},
    };
    for (const auto& c : cases) {
        Rig t;
        // Samples go in before the case is applied, since the empty-store case has to wipe them
        // again. The fill count then shows that the refusal came before a column was computed.
        t.source.feed(t.store, 20000);
        c.set(t);
        EXPECT_EQ(t.step(), c.outcome) << c.name;
        EXPECT_EQ(t.works().cache.filled, 0u) << c.name;
    }
    Rig t;
    t.source.feed(t.store, 20000);
    // An infinite rate would pass a plain "greater than zero" test, so it is checked apart,
    // together with the error tag the readout turns into a sentence.
    t.context.sampleRate = std::numeric_limits<double>::infinity();
    EXPECT_EQ(t.step(), SpectroOutcome::NoSampleRate);
    EXPECT_EQ(t.panel.planError, "no_sample_rate");
}

TEST_F(SpectroSine, AFailedPlanningKeepsThePictureAndSaysWhy) {
    source.feed(store, 20000);
    settle();
    const uint64_t fingerprint = panel.planFingerprint;
    const uint32_t filled = works().cache.filled;
    // The same setting that gives NoPlan on a fresh panel still gives Waterfall here, because a
    // plan is already in force. The fingerprint and fill count show that neither the plan nor its
    // columns were touched.
    panel.maxFreqHz = 6000;
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    EXPECT_EQ(panel.planError, "max_freq_over_nyquist");
    EXPECT_EQ(panel.planFingerprint, fingerprint);
    EXPECT_EQ(works().cache.filled, filled);
    EXPECT_EQ(panel.noteCount, 0u);
    // A setting that can be planned clears the error on the next frame, without rebinding the
    // signal or resetting the store.
    panel.maxFreqHz = 1000;
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    EXPECT_TRUE(panel.planError.empty());
}

TEST_F(SpectroSine, AResetStoreOrANewSignalDiscardsTheColumns) {
    source.feed(store, 20000);
    settle();
    const uint64_t key = panel.cacheKey;
    // The sample numbers start over after a reset, so a column index alone no longer tells old
    // data from new. The changed cache key is what keeps columns of the first 20000 samples out of
    // the new picture.
    store.reset();
    source.feed(store, 12000);
    settle();
    EXPECT_EQ(panel.generation, 1u);
    EXPECT_NE(panel.cacheKey, key);
    // Binding the same signal again keeps everything; another label starts over.
    const uint32_t filled = works().cache.filled;
    // The return value tells whether the binding changed. Slot and label both count: slot 0 under
    // another label is a new signal.
    EXPECT_FALSE(gui::spectroApplySignal(panel, {0, "CH1"}));
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    EXPECT_EQ(works().cache.filled, filled);
    EXPECT_TRUE(gui::spectroApplySignal(panel, {0, "CH1 U"}));
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    // One frame ran since the columns were dropped, so the cache can hold no more than one frame's
    // budget.
    EXPECT_LE(works().cache.filled, gui::kSpectroFrameColumns);
}

TEST_F(SpectroSine, AFrozenLiveViewKeepsItsDataWhileTheRingMovesOn) {
    Rig& t = *this;
    t.store.configure(1, 0, 20000);  // a ring of 32768 samples
    t.source.feed(t.store, 30000);
    t.settle();
    const uint64_t first = t.panel.viewFirstSample, end = t.panel.viewEndSample;
    const std::vector<dsp::SpectraCell> before = t.works().viewCells;

    // The first frozen frame takes the snapshot, so it must run before more data is fed. Freezing
    // after the feed would capture other samples than those the view was showing.
    t.input.feed.frozen = true;
    ASSERT_EQ(t.step(), SpectroOutcome::Waterfall);
    EXPECT_TRUE(t.panel.hasSnapshot);
    EXPECT_EQ(t.panel.frozenTotal, 30000u);
    for (int i = 0; i < 4; ++i) t.source.feed(t.store, 30000);  // the ring is overwritten four times
    ASSERT_EQ(t.step(), SpectroOutcome::Waterfall);
    EXPECT_EQ(t.panel.viewFirstSample, first);
    EXPECT_EQ(t.panel.viewEndSample, end);
    EXPECT_EQ(t.works().viewCells.size(), before.size());
    // The cells are compared exactly: the frozen picture must be the same numbers, not a
    // recomputation that comes close.
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(t.works().viewCells[i].value, before[i].value) << i;
    // Zoomed out three times beyond the kept hop: the columns align to the view's right end.
    t.panel.viewStartSeconds = t.panel.viewEndSeconds - 3 * (t.panel.viewEndSeconds - t.panel.viewStartSeconds);
    const uint32_t hop = t.panel.frozenHop;
    t.input.plotWidth = 100;
    t.panel.lastPlotSize = {100, 300};
    ASSERT_EQ(t.step(), SpectroOutcome::Waterfall);
    EXPECT_EQ(t.panel.plan.hop, hop);
    EXPECT_TRUE(t.panel.fixedColumnWidth);
    // The raw window length less one hop, which is where the newest hop of column 0 begins. The
    // last column is then the one whose newest hop contains the view's end. For instance a window
    // of 512 and a hop of 64 give a lead of 448, and an end of 30000 gives (30000 - 448) / 64 + 1
    // = 462.
    const uint64_t lead = uint64_t(t.panel.plan.fftSize) * t.panel.plan.decimation - t.panel.hopRaw;
    EXPECT_EQ(uint64_t(t.panel.firstColumn) + t.panel.columnCount, (end - lead) / t.panel.hopRaw + 1);
    EXPECT_NE(gui::spectraReadoutText(t.panel.plan).find("列宽已固定为按下时的值"), std::string::npos);

    t.input.feed.frozen = false;
    ASSERT_EQ(t.step(), SpectroOutcome::Waterfall);
    EXPECT_FALSE(t.panel.hasSnapshot);
    EXPECT_TRUE(t.panel.snapshot.empty());
    // 30000 samples before the freeze and four times 30000 during it: the view jumps to the live
    // end rather than resuming where it was held.
    EXPECT_EQ(t.panel.viewEndSample, 150000u) << "following the newest data again";
    EXPECT_FALSE(t.panel.fixedColumnWidth);
}

TEST_F(SpectroSine, APanelFirstDrawnWhileStoppedStartsAtTheNewestWindowHeld) {
    // Stopped with 10 s held: the panel never followed, so it has no view of its own yet.
    source.feed(store, 100000);
    input.feed.frozen = true;
    input.feed.advancing = false;
    panel.windowSeconds = 2;
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    EXPECT_EQ(panel.viewEndSample, 100000u);
    // A 2 s window at 10 kHz is 20000 samples, counted back from the newest one held.
    EXPECT_EQ(panel.viewFirstSample, 100000u - 20000u);
    EXPECT_DOUBLE_EQ(panel.viewEndSeconds, 10.0);
    settle();
    EXPECT_GT(panel.columnCount - panel.missingColumns, 0u) << "columns are drawn";
    // Panned by the user, the view stays where it was put.
    panel.viewStartSeconds = 3;
    panel.viewEndSeconds = 4;
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    EXPECT_EQ(panel.viewFirstSample, 30000u);

    // An empty store still says so.
    Rig empty;
    empty.input.feed.frozen = true;
    EXPECT_EQ(empty.step(), SpectroOutcome::NoSamples);
}

TEST_F(SpectroSine, PlansThatDifferOnlyInShownBinsDoNotShareColumns) {
    // 90 px: 30 rows; 1000 Hz and 1100 Hz show 52 and 57 bins, both 2 to a row: one fingerprint.
    input.plotHeight = 90;
    source.feed(store, 20000);
    settle();
    // A copy is needed, as the next settle() replaces the panel's plan.
    dsp::SpectraPlan before = panel.plan;
    panel.maxFreqHz = 1100;
    settle();
    // The premise of the test: the fingerprints are equal, so a cache that compared nothing else
    // would keep the columns of the old plan.
    ASSERT_EQ(panel.plan.fingerprint(), before.fingerprint());
    ASSERT_EQ(panel.plan.displayBins, 57u);
    ASSERT_NE(before.displayBins, 57u);
    // Every cached column is the new plan's: recompute one from the store's samples.
    dsp::SpectraAnalyzer fresh;
    ASSERT_TRUE(fresh.configure(panel.plan));
    const uint32_t c = panel.firstColumn + panel.columnCount / 2;
    uint64_t start = 0, count = 0;
    // Columns are placed in decimated samples, while the span returned is in raw ones and includes
    // what the low-pass needs. The middle column is used because its samples are sure to be held.
    fresh.rawSpanForColumn(uint64_t(c) * panel.plan.hop, start, count);
    std::vector<float> raw(count);
    ASSERT_EQ(store.trace(0)->copyHeld(start, start + count, raw.data(), count).count, count);
    std::vector<dsp::SpectraCell> want(panel.plan.rows);
    ASSERT_TRUE(fresh.columnFromRaw(raw.data(), count, start, uint64_t(c) * panel.plan.hop, want.data()));
    const dsp::SpectraCell* got = works().cache.column(c);
    ASSERT_NE(got, nullptr);
    // Bins are compared because they reveal the split. By the division in rowHz, row 10 starts at
    // bin 17 with 52 bins shown (520 / 30) but at bin 19 with 57 (570 / 30).
    for (uint32_t r = 0; r < panel.plan.rows; ++r) EXPECT_EQ(got[r].bin, want[r].bin) << r;
}

TEST_F(SpectroSine, AWindowLongerThanTheRingIsNeverFetched) {
    store.configure(1, 0, 4096);
    source.feed(store, 20000);
    panel.resolutionHz = 1;  // N 8192 at decimation 2: 16384 raw samples a column
    ASSERT_EQ(step(), SpectroOutcome::Waterfall);
    // Checks the premise first: one column needs more raw samples than the ring can ever hold, so
    // waiting for data would not help. All columns therefore stay missing, yet the frame still
    // counts as a waterfall.
    EXPECT_GT(panel.plan.rawSamplesPerFft, store.trace(0)->ringSize());
    EXPECT_EQ(panel.missingColumns, panel.columnCount);
    EXPECT_EQ(works().cache.scratchBytes(), 0u) << "no window's buffer was made";
}

TEST_F(SpectroSine, TheCurveHoldsStillWhileFrozenAndFollowsTheAnchorInPlayback) {
    panel.style = gui::SpectroStyle::Curve;
    panel.resolutionHz = 1;  // a window of about a second
    // One whole curve frame, planning and then updating the line. It returns whether a window was
    // found, which is apart from the outcome: the step reports Curve even when there are too few
    // samples.
    const auto update = [&] {
        const gui::SpectroFrame frame = gui::spectroStep(panel, input);
        EXPECT_EQ(frame.outcome, SpectroOutcome::Curve);
        return gui::spectroLineUpdate(panel, works().analyzer, context, input.feed, frame.source.callback(),
                                      frame.source.base, frame.source.limit, panel.effectiveFullScale);
    };
    source.feed(store, 5000);
    EXPECT_FALSE(update()) << "half a second holds no complete window";
    source.feed(store, 25000);
    ASSERT_TRUE(update());
    const uint64_t position = panel.linePosition, computations = panel.lineComputations;
    ASSERT_TRUE(update());
    EXPECT_EQ(panel.lineComputations, computations) << "the same window is not computed again";

    input.feed.frozen = true;
    // Newer complete windows exist from here on, so an unchanged position proves the hold and not
    // just a lack of data.
    source.feed(store, 10000);
    ASSERT_TRUE(update());
    EXPECT_TRUE(panel.lineHeld);
    EXPECT_EQ(panel.linePosition, position);
    EXPECT_EQ(panel.lineComputations, computations);
    panel.resolutionHz = 2;  // a new plan while frozen: computed again
    ASSERT_TRUE(update());
    EXPECT_EQ(panel.lineComputations, computations + 1);

    // Playback: the window whose end lies nearest the canvas position.
    input.feed = {};
    input.feed.anchored = true;
    input.feed.anchorSeconds = 2.0;
    ASSERT_TRUE(update());
    // The spacing of candidate windows in seconds. The nearest end can miss the anchor by half of
    // it at most; the tiny extra term absorbs rounding.
    const double step = double(panel.lineStep) * panel.plan.decimation / kRate;
    EXPECT_NEAR(double(panel.lineRawEnd) / kRate, 2.0, step / 2 + 1e-9);
    EXPECT_NEAR(panel.lineTakenAtSeconds, 2.0, step / 2 + 1e-9);
}

// In playback a view reaching beyond the loaded span is moved into it, unless the canvas's request
// was not served: then the view stays the canvas's own, its columns are those the held samples
// cover (none grey, none of another canvas's span) and the rest is blank; the curve finds no
// window outside them.
TEST_F(SpectroSine, ACanvasTheLoaderDidNotServeKeepsItsOwnViewBlankBeyondTheSamplesHeld) {
    // With the origin below, the 30000 samples cover 10 s to 13 s on the canvas's clock.
    source.feed(store, 30000);  // 3 s loaded from 10 s on
    input.feed.timeOriginSeconds = 10;
    input.feed.anchored = true;
    input.feed.advancing = false;
    struct Case {
        double anchor;
        double movedStart;  // where an unsqueezed view goes
        bool anyHeld;
    };
    // The view is 1 s wide, centred on the anchor. At 12.8 it would span 12.3 to 13.3, so it is
    // moved to start at 12.0; kept in place it still overlaps the samples. Anchors 20.0 and 5.0
    // lie wholly outside, so nothing held falls in the view.
    const Case cases[] = {{10.3, 10.0, true}, {12.8, 12.0, true}, {20.0, 12.0, false}, {5.0, 10.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        input.feed.anchorSeconds = c.anchor;
        input.feed.squeezed = false;
        settle();
        EXPECT_NEAR(panel.viewStartSeconds, c.movedStart, 1e-9);

        // squeezed marks a request that was not served. Switching it on the same panel shows that
        // a view moved a moment ago returns to the canvas's position.
        input.feed.squeezed = true;
        settle();
        EXPECT_NEAR(panel.viewStartSeconds, c.anchor - 0.5, 1e-9);
        EXPECT_NEAR(panel.viewEndSeconds, c.anchor + 0.5, 1e-9);
        EXPECT_EQ(panel.viewFirstSample < panel.viewEndSample, c.anyHeld);
        EXPECT_EQ(panel.columnCount > 0, c.anyHeld);
        EXPECT_EQ(panel.missingColumns, 0u) << "no grey column: beyond the samples held is blank";
        if (c.anyHeld) {
            // The image is bounded by the overlap of view and samples, 12.3 to 13.0 for the anchor
            // 12.8. Columns lie on a hop grid, so an edge may stick out by up to one column.
            EXPECT_GE(panel.imageLeftSeconds, std::max(10.0, c.anchor - 0.5) - panel.hopRaw / kRate);
            EXPECT_LE(panel.imageRightSeconds, std::min(13.0, c.anchor + 0.5) + panel.hopRaw / kRate);
        }
    }

    panel.style = gui::SpectroStyle::Curve;
    // squeezed is still set from the last case, so the curve is confined to the view's own
    // samples: 12.8 finds a window and 20.0 finds none.
    for (const double anchor : {12.8, 20.0}) {
        input.feed.anchorSeconds = anchor;
        const gui::SpectroFrame frame = gui::spectroStep(panel, input);
        ASSERT_EQ(frame.outcome, SpectroOutcome::Curve);
        EXPECT_EQ(gui::spectroLineUpdate(panel, works().analyzer, context, input.feed, frame.source.callback(),
                                         frame.source.base, frame.source.limit, panel.effectiveFullScale),
                  anchor < 13)
            << anchor;
    }
}

TEST(SpectroCurveEnergy, AQuietSignalReadsAsNoEnergy) {
    Rig t;
    // Two seconds of zeros go straight into the store, past the sine source. A window is still
    // found and its time reported, but no bin qualifies as the peak.
    const std::vector<float> silence(20000, 0.0f);  // every bin is empty
    t.store.onAnalog(0, silence.data(), uint32_t(silence.size()));
    t.panel.style = gui::SpectroStyle::Curve;
    const gui::SpectroFrame frame = gui::spectroStep(t.panel, t.input);
    ASSERT_EQ(frame.outcome, SpectroOutcome::Curve);
    ASSERT_TRUE(gui::spectroLineUpdate(t.panel, t.works().analyzer, t.context, t.input.feed, frame.source.callback(),
                                       frame.source.base, frame.source.limit, t.panel.effectiveFullScale));
    EXPECT_FALSE(t.panel.linePeak.found);
    char caption[64];
    std::snprintf(caption, sizeof caption, "取自 %.3f s · 这一段没有能量", t.panel.lineTakenAtSeconds);
    EXPECT_EQ(gui::spectroLineCaption(t.panel), caption);
    EXPECT_GT(t.panel.lineTakenAtSeconds, 1.9);
    // Zero amplitude is minus infinity in dB and is clamped to the floor, so exact equality holds.
    for (double y : t.panel.lineY) EXPECT_EQ(y, t.panel.dbFloor);
}

}  // namespace
