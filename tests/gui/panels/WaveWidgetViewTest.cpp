#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <vector>

#include "gui/panels/LogicPane.h"
#include "gui/panels/WaveReadout.h"
#include "gui/panels/WaveWidgetView.h"
#include "gui/plot/PlotState.h"
#include "tests/gui/panels/StoreFixtures.h"
#include "tests/gui/plot/PlotFrames.h"

namespace {

constexpr double kRate = 1000;

// Real display-store traces drawn by the widget in a headless frame.
class WaveWidgetView : public ::testing::Test {
protected:
    WaveWidgetView() : run(panelstest::appliedContext(kRate, 3, 8)) {
        store.configure(3, 8, 20000);
        context.maxWindowSeconds = 10;
        context.running = true;
        w.id = "wave_7";
        w.traces = {{0, "Ua", 1, 0, false}, {1, "Ub", 1, 0, false}, {2, "Uc", 1, 0, false}};
        w.allottedHeight = 400;
    }

    // Pushes `count` samples per trace: trace k gets value(i) + 1000 k for sample i; digital word i is i.
    void push(
        uint64_t count, double (*value)(uint64_t) = [](uint64_t i) { return double(i % 100); }) {
        for (uint16_t k = 0; k < store.traceCount(); ++k)
            panelstest::pushSamples(store, k, count, [&](uint64_t i) { return value(i) + 1000.0 * k; });
        panelstest::pushWords(store, count, [](uint64_t i) { return i; });
    }

    int draw(const plottest::Pointer& pointer = {}) {
        int drawn = -1;
        frames.frame(pointer, [&] { drawn = gui::drawWaveWidget(w, store, run, group, context); });
        return drawn;
    }

    ImVec2 plotCentre() const {
        return ImVec2((w.plotRect[0] + w.plotRect[2]) / 2, (w.plotRect[1] + w.plotRect[3]) / 2);
    }

    plottest::PlotFrames frames;
    dsp::ChannelStore store;
    dsp::RunContext run;
    gui::ToolbarContext context;
    gui::WaveWidget w;
    gui::WidgetGroup* group = nullptr;
};

TEST_F(WaveWidgetView, WithoutAValidConfigurationNothingIsDrawn) {
    push(100);
    run.configured = false;
    EXPECT_EQ(draw(), 0);
    run.configured = true;
    run.sampleRate = 0;
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(w.plotRect, (std::array<float, 4>{})) << "no plot rectangle for a PNG request";
    run.sampleRate = kRate;
    EXPECT_EQ(draw(), 3);
    EXPECT_GT(w.plotRect[2], w.plotRect[0]);
}

TEST_F(WaveWidgetView, FollowingShowsTheNewestWindowOfTheWidthOwner) {
    push(5000);
    w.windowSeconds = 2;
    draw();
    EXPECT_DOUBLE_EQ(w.visibleT0, 3.0);
    EXPECT_DOUBLE_EQ(w.visibleT1, 5.0);
    EXPECT_EQ(w.fetchFirst, 3000u);
    EXPECT_EQ(w.fetchEnd, 5000u);

    // A shared width is the lead's, clamped and written back to it; the widget's own stays.
    gui::WaveWidget lead;
    lead.windowSeconds = 0.005;
    gui::WidgetGroup shared{true, &lead};
    group = &shared;
    draw();
    EXPECT_DOUBLE_EQ(lead.windowSeconds, 0.01);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 2.0);
    EXPECT_NEAR(w.visibleT1 - w.visibleT0, 0.01, 1e-12);
    lead.windowSeconds = 50;
    draw();
    EXPECT_DOUBLE_EQ(lead.windowSeconds, 10.0);
    EXPECT_DOUBLE_EQ(w.visibleT0, 0.0) << "fewer samples than a window: from the origin";
    EXPECT_DOUBLE_EQ(w.visibleT1, 5.0);
    shared.shared = false;
    context.anchored = true;
    context.anchorSeconds = 1.0;
    draw();
    EXPECT_DOUBLE_EQ(w.visibleT0, 0.0);
    EXPECT_DOUBLE_EQ(w.visibleT1, 2.0);
}

TEST_F(WaveWidgetView, GainAndOffsetScaleTheDrawingAndNaNIsLeftOut) {
    push(1000, [](uint64_t i) { return i == 500 ? NAN : double(i % 10); });
    w.traces = {{1, "Ub", 2, 1, false}};
    w.windowSeconds = 1;
    draw();
    EXPECT_EQ(w.linesDrawn, 1u);
    EXPECT_EQ(w.pointsPlotted, 1000u);
    EXPECT_DOUBLE_EQ(w.dataYSpan, 18.0) << "2 x (1009 - 1000), the NaN ignored";
    EXPECT_EQ(w.yBuffer[3], 2 * 1003.0 + 1);
    EXPECT_TRUE(std::isnan(w.yBuffer[500]));
    float raw = 0;
    store.trace(1)->copyHeld(3, 4, &raw, 1);
    EXPECT_EQ(raw, 1003.0f) << "the store keeps raw values";
}

// A following view re-fetches when its range moves or is forced; an unchanged range with new data
// (a playback anchor) at most at the refresh rate; a frozen one never.
TEST_F(WaveWidgetView, ReFetchesFollowTheRangeTheForcedRedrawAndTheRefreshRate) {
    push(3000);
    w.windowSeconds = 1;
    w.refreshHz = 10;  // every 6 frames of 1/60 s
    context.anchored = true;
    context.anchorSeconds = 1.5;
    draw();
    ASSERT_EQ(w.caches.size(), 3u);
    EXPECT_EQ(w.caches[0].storeCount, 3000u);
    int refetched = 0;
    for (int frame = 0; frame < 12; ++frame) {
        push(10);
        draw();
        refetched += w.caches[0].storeCount == store.trace(0)->samplesWritten();
    }
    EXPECT_GE(refetched, 1);
    EXPECT_LE(refetched, 2) << "at most 10 a second over 12 frames at 60";
    w.forceRedraw = true;
    draw();
    EXPECT_EQ(w.caches[0].storeCount, store.trace(0)->samplesWritten());
    EXPECT_FALSE(w.forceRedraw);

    w.followLatest = false;
    w.snapshotOnFreeze = false;
    draw();
    const uint64_t frozenAt = w.caches[0].storeCount;
    for (int frame = 0; frame < 12; ++frame) {
        push(10);
        draw();
    }
    EXPECT_EQ(w.caches[0].storeCount, frozenAt);
}

TEST_F(WaveWidgetView, HideAllThenShowAllKeepsEveryTraceListed) {
    push(1000);
    draw();
    w.visibilityRequest = 1;
    draw();
    EXPECT_EQ(w.visibilityRequest, 0);
    EXPECT_EQ(w.linesDrawn, 0u);
    EXPECT_EQ(w.tracesListed, 3u);
    for (const gui::TraceBind& t : w.traces) EXPECT_TRUE(t.hidden);
    draw();
    EXPECT_EQ(w.linesDrawn, 0u) << "the legend keeps them hidden";
    w.visibilityRequest = 2;
    draw();
    EXPECT_EQ(w.linesDrawn, 3u);
    for (const gui::TraceBind& t : w.traces) EXPECT_FALSE(t.hidden);
    w.traces.push_back({9, "gone", 1, 0, false});
    draw();
    EXPECT_EQ(w.tracesListed, 3u) << "a channel the store does not have is skipped";
}

// Names come from configuration files: "##" or "%" in them hides nothing, and two traces of one
// name keep two legend entries.
TEST_F(WaveWidgetView, TraceNamesAreShownWholeAndToldApartByChannel) {
    push(1000);
    w.traces = {{0, "U##a %s", 1, 0, false}, {2, "U##a %s", 1, 0, false}, {1, "", 1, 0, false}};
    draw();
    EXPECT_EQ(w.linesDrawn, 3u);
    std::vector<std::string> entries;
    for (const auto& [id, state] : gui::plot::detail::plots().states)
        for (const gui::plot::detail::LegendEntry& e : state.legend)
            entries.emplace_back(gui::plot::detail::spanBegin(state.legendText, e.text),
                                 gui::plot::detail::spanEnd(state.legendText, e.text));
    EXPECT_EQ(entries, (std::vector<std::string>{"U##a %s", "U##a %s", "CH2"}));
}

// An unlocked Y axis follows the data every frame until the user pans or zooms it; unlocking (F,
// a double-click, the toolbar) fits again.
TEST_F(WaveWidgetView, UnlockedYFitsEveryFrameUntilTheUserZoomsIt) {
    w.traces = {{0, "Ua", 1, 0, false}};
    push(1000, [](uint64_t i) { return double(i % 10); });
    draw();
    push(1000, [](uint64_t i) { return double(i % 50); });
    draw();
    draw();
    EXPECT_DOUBLE_EQ(w.viewYMax, 49.0);
    const ImVec2 axis(w.plotRect[0] - 8, (w.plotRect[1] + w.plotRect[3]) / 2);  // on the Y labels
    plottest::Pointer p;
    p.pos = axis;
    p.wheel = 1;
    draw(p);
    EXPECT_FALSE(w.yFitArmed);
    const double zoomedMax = w.viewYMax;
    EXPECT_LT(zoomedMax, 49.0);
    push(1000, [](uint64_t i) { return double(i % 90); });
    draw();
    draw();
    EXPECT_DOUBLE_EQ(w.viewYMax, zoomedMax) << "the user's zoom stays";
    w.unlockYRequest = true;
    draw();
    draw();
    EXPECT_TRUE(w.yFitArmed);
    EXPECT_DOUBLE_EQ(w.viewYMax, 89.0);
}

TEST_F(WaveWidgetView, FitAndLockTakesTheFramesDataOrNothing) {
    w.traces = {{0, "Ua", 1, 0, false}};
    w.fitLockYRequest = true;
    draw();
    EXPECT_EQ(w.yLocked, 0) << "no data: dropped";
    EXPECT_FALSE(w.fitLockYRequest);
    push(1000, [](uint64_t i) { return i % 2 ? 10.0 : -10.0; });
    draw();
    draw();  // the data arrived in an unchanged range: fetched at the refresh rate
    w.fitLockYRequest = true;
    draw();
    EXPECT_EQ(w.yLocked, 1);
    EXPECT_DOUBLE_EQ(w.yMin, -11.0);
    EXPECT_DOUBLE_EQ(w.yMax, 11.0);
    draw();
    EXPECT_DOUBLE_EQ(w.viewYMin, -11.0);
    EXPECT_DOUBLE_EQ(w.viewYMax, 11.0);
    w.resetRequest = true;
    draw();
    EXPECT_EQ(w.yLocked, 0);
}

TEST_F(WaveWidgetView, AFrozenSnapshotKeepsItsSamplesWhileTheWriterGoesOn) {
    w.traces = {{0, "Ua", 1, 0, false}};
    w.digitalRows = {{0, "run"}};
    w.windowSeconds = 2;
    push(6000);
    draw();
    w.followLatest = false;  // the page freezes the canvas while acquiring
    draw();
    ASSERT_TRUE(w.snapshotTaken);
    EXPECT_EQ(w.snapshotStart, 4000u);
    EXPECT_EQ(w.snapshotEnd, 6000u);
    const std::vector<double> before = w.caches[0].values;
    ASSERT_TRUE(w.digitalSnapshot);
    push(30000, [](uint64_t) { return -7.0; });  // the live ring moves far beyond the snapshot
    w.forceRedraw = true;
    draw();
    EXPECT_EQ(w.caches[0].values, before);
    EXPECT_EQ(w.logicRowsDrawn, 1u);
    EXPECT_DOUBLE_EQ(w.visibleT0, 4.0);

    w.resetRequest = true;
    draw();
    EXPECT_FALSE(w.snapshotTaken);
    EXPECT_TRUE(w.snapshotCopies.empty());
    EXPECT_TRUE(w.followLatest);
    EXPECT_EQ(w.caches[0].values.back(), -7.0) << "the store's current content";
}

// An apply empties the store: a stopped plot draws what it holds now, while a frozen snapshot of the
// run before stays and says so.
TEST_F(WaveWidgetView, AnEmptiedStoreDropsTheFetchedPointsAndMarksAnOlderSnapshot) {
    w.windowSeconds = 2;
    push(6000);
    draw();
    w.followLatest = false;  // stopped
    w.snapshotOnFreeze = false;
    draw();
    ASSERT_GT(w.pointsPlotted, 0u);
    gui::WaveWidget frozen;
    frozen.traces = w.traces;
    frozen.allottedHeight = 400;
    frames.frame({}, [&] { gui::drawWaveWidget(frozen, store, run, group, context); });
    frozen.followLatest = false;  // frozen while acquiring
    frames.frame({}, [&] { gui::drawWaveWidget(frozen, store, run, group, context); });
    ASSERT_TRUE(frozen.snapshotTaken);
    const uint64_t snapshotPoints = frozen.pointsPlotted;

    store.reset();
    draw();
    EXPECT_EQ(w.pointsPlotted, 0u);
    EXPECT_DOUBLE_EQ(w.visibleT0, 4.0) << "the view stays";
    EXPECT_FALSE(w.snapshotOutlivedStore);
    frozen.snapshotOnFreeze = false;  // stopped
    frames.frame({}, [&] { gui::drawWaveWidget(frozen, store, run, group, context); });
    EXPECT_TRUE(frozen.snapshotTaken);
    EXPECT_TRUE(frozen.snapshotOutlivedStore);
    EXPECT_EQ(frozen.pointsPlotted, snapshotPoints);

    push(3000);  // a new run: the store fills again, and the plots follow it
    w.followLatest = true;
    draw();
    EXPECT_GT(w.pointsPlotted, 0u);
    frozen.followLatest = true;
    frames.frame({}, [&] { gui::drawWaveWidget(frozen, store, run, group, context); });
    EXPECT_FALSE(frozen.snapshotTaken);
    EXPECT_FALSE(frozen.snapshotOutlivedStore);
}

// A plot that stands still pans with a held left drag, zooms X with the wheel and a right-drag box,
// and a double-click unlocks Y, until follow mode brings the newest window back: frozen while
// acquiring (drawn from its snapshot) and stopped (drawn from the store) alike. The wheel zooms
// the view only; the window width stays for when the plot follows again.
TEST_F(WaveWidgetView, AStillPlotPansAndZoomsUnderTheMouseUntilItFollowsAgain) {
    push(6000);
    for (const bool acquiring : {true, false}) {
        SCOPED_TRACE(acquiring ? "frozen while acquiring" : "stopped");
        w.id = acquiring ? "wave_frozen" : "wave_stopped";
        w.windowSeconds = 2;
        w.followLatest = true;
        w.snapshotOnFreeze = acquiring;
        draw();
        w.followLatest = false;
        draw();
        EXPECT_EQ(w.snapshotTaken, acquiring);
        ASSERT_DOUBLE_EQ(w.visibleT0, 4.0);
        const ImVec2 c = plotCentre();
        const double perPixel = 2.0 / double(w.plotRect[2] - w.plotRect[0]);
        draw({c});
        for (int held = 0; held < 4; ++held) draw({c, true});
        draw({ImVec2(c.x + 100, c.y), true});
        draw({ImVec2(c.x + 100, c.y)});
        EXPECT_NEAR(w.visibleT0, 4.0 - 100 * perPixel, 1e-6) << "dragged right: earlier samples";
        EXPECT_NEAR(w.visibleT1 - w.visibleT0, 2.0, 1e-9);

        plottest::Pointer wheel{c};
        wheel.wheel = 1;
        draw(wheel);
        EXPECT_NEAR(w.visibleT1 - w.visibleT0, 1.6, 1e-6);
        EXPECT_DOUBLE_EQ(w.windowSeconds, 2.0);

        const double lo = w.visibleT0, span = w.visibleT1 - w.visibleT0;
        const float left = w.plotRect[0], width = w.plotRect[2] - w.plotRect[0];
        const ImVec2 from(left + 0.25f * width, c.y - 20), to(left + 0.75f * width, c.y + 20);
        draw({from});
        for (int held = 0; held < 4; ++held) draw({from, false, true});
        draw({to, false, true});
        draw({to});
        EXPECT_NEAR(w.visibleT0, lo + 0.25 * span, span / width * 2);
        EXPECT_NEAR(w.visibleT1, lo + 0.75 * span, span / width * 2);

        w.yLocked = 1;
        for (int i = 0; i < 30; ++i) draw();  // the double-click time passes
        draw({c});
        draw({c, true});
        draw({c});
        draw({c, true});
        draw({c});
        draw();
        EXPECT_EQ(w.yLocked, 0) << "a double-click unlocks Y";

        w.followLatest = true;
        draw();
        EXPECT_DOUBLE_EQ(w.visibleT0, 4.0);
        EXPECT_DOUBLE_EQ(w.visibleT1, 6.0);
        EXPECT_FALSE(w.snapshotTaken);
    }
}

TEST_F(WaveWidgetView, TheWheelChangesTheWindowWidth) {
    push(5000);
    w.windowSeconds = 1;
    draw();
    plottest::Pointer p;
    p.pos = plotCentre();
    p.wheel = 1;
    draw(p);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 0.8);
    p.wheel = -1;
    draw(p);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 1.0);
}

TEST_F(WaveWidgetView, LogicRowsShareThePlotsXPixels) {
    push(2000);
    w.digitalRows = {{0, "run"}, {1, "a long row name"}};
    w.windowSeconds = 1;
    EXPECT_EQ(draw(), 5);
    draw();
    EXPECT_EQ(w.logicRowsDrawn, 2u);
    EXPECT_EQ(w.logicRect[0], w.plotRect[0]);
    EXPECT_EQ(w.logicRect[2], w.plotRect[2]);
    EXPECT_GT(w.logicRect[1], w.plotRect[3]);
    EXPECT_NEAR(w.lanesHeightPx + w.plotHeightPx + 10, 400, 1e-3);
}

// Edges are drawn up to 4 x width + 64 per row; the rest are counted.
TEST_F(WaveWidgetView, LogicRowsDrawAtMost4TimesTheWidthPlus64Edges) {
    push(5000);  // digital word i is i: bit 0 toggles every sample, bit 7 every 128
    w.digitalRows = {{0, "fast"}, {7, "slow"}, {3, "flat"}, {12, "beyond the layout"}};
    gui::LogicPaneView view;
    view.t0 = 1.0;
    view.t1 = 4.0;
    view.first = 1000;
    view.end = 4000;
    view.rate = kRate;
    view.widthPx = 400;
    view.heightPx = 120;
    frames.frame({}, [&] { gui::drawDigitalPane(w, store, run, view); });
    EXPECT_EQ(gui::logicEdgeCap(400), 1664u);
    EXPECT_EQ(w.logicRowsDrawn, 3u) << "bit 12 is beyond the frame's 8 bits";
    EXPECT_EQ(w.edgesNotDrawn, 2999u - 1664u);

    struct Case {
        uint8_t bit;
        size_t points;
        double lastY;
    };
    const Case cases[] = {{0, 2 + 2 * 1664, 0.15}, {7, 2 + 2 * 24, 0.85}};
    for (const Case& c : cases) {
        std::vector<uint64_t> edges(1664);
        const dsp::EdgeScan scan = store.digitalTrace()->fetchEdges(1000, 4000, c.bit, edges.data(), edges.size());
        std::vector<double> xs, ys;
        gui::logicStepLine(scan, edges.data(), 0, kRate, 0, 0.15, 0.85, xs, ys);
        EXPECT_EQ(xs.size(), c.points) << int(c.bit);
        EXPECT_DOUBLE_EQ(xs.front(), 1.0);
        EXPECT_DOUBLE_EQ(xs.back(), 4.0);
        EXPECT_DOUBLE_EQ(ys.back(), c.lastY) << "continues flat after the last edge drawn";
    }
    std::vector<uint64_t> edges(16);
    const dsp::EdgeScan flat = store.digitalTrace()->fetchEdges(1000, 1007, 3, edges.data(), edges.size());
    std::vector<double> xs, ys;
    gui::logicStepLine(flat, edges.data(), 0, kRate, 0, 0.15, 0.85, xs, ys);
    EXPECT_EQ(xs, (std::vector<double>{1.0, 1.007}));
    EXPECT_EQ(ys, (std::vector<double>{0.85, 0.85})) << "a flat line at its start level";

    view.useSnapshot = true;  // without a snapshot: labelled and empty
    frames.frame({}, [&] { gui::drawDigitalPane(w, store, run, view); });
    EXPECT_EQ(w.logicRowsDrawn, 0u);
    EXPECT_GT(w.logicRect[2], w.logicRect[0]);
}

// The scale editor continues the toolbar's row when it fits and starts a second row otherwise.
TEST_F(WaveWidgetView, TheToolbarWrapsTheScaleEditorWhenTheRowIsFull) {
    context.configured = true;
    for (const float width : {1280.0f, 700.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(width, 720);
        frames.frame({}, [&] { gui::drawWaveToolbar(w, context); });
        EXPECT_EQ(w.toolbarRows, width > 1000 ? 1 : 2) << width;
        EXPECT_GT(w.toolbarRowWidth, 300) << width;
        EXPECT_LT(w.toolbarRowWidth, 700) << width;
        EXPECT_GT(w.toolbarRect[3], w.toolbarRect[1]) << width;
        EXPECT_EQ(w.toolbarRect[2], width - ImGui::GetStyle().WindowPadding.x) << width;
    }
}

// At the widths a canvas takes on a 1280 px window, with the names a configuration gives, the toolbar
// wraps instead of running past the right edge.
TEST_F(WaveWidgetView, TheToolbarNeverRunsPastTheRightEdge) {
    context.configured = true;
    w.traces = {
        {0, "CH1 Channel_0", 1, 0, false}, {1, "CH2 Channel_1", 1, 0, false}, {2, "CH3 Channel_2", 0.5, 3, false}};
    for (const float width : {1280.0f, 700.0f, 330.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(width, 720);
        float used = 0, right = 0;
        frames.frame({}, [&] {
            gui::drawWaveToolbar(w, context);
            gui::drawWaveCursorControls(w);
            const ImGuiWindow* window = ImGui::GetCurrentWindow();
            used = window->DC.CursorMaxPos.x;
            right = window->Pos.x + window->Size.x - ImGui::GetStyle().WindowPadding.x;
        });
        EXPECT_LE(used, right + 0.5f) << width;
        // The trace choice shows the whole name with its scale, "CH1 Channel_" no more.
        char buffer[32];
        const std::string shown = std::string(gui::waveTraceLabel(w.traces[0], buffer, sizeof buffer)) +
                                  gui::waveScaleSuffix(w.traces[0].gain, w.traces[0].offset);
        const float combo = w.scaleComboRect[2] - w.scaleComboRect[0];
        EXPECT_GE(combo, ImGui::CalcTextSize(shown.c_str()).x + ImGui::GetFrameHeight()) << width;
    }
}

TEST_F(WaveWidgetView, TheSliderButtonsStopAtTheLimits) {
    push(100);
    const auto slider = [&](const plottest::Pointer& p) {
        frames.frame(p, [&] { gui::drawWaveWindowSlider(w, group, context); });
    };
    const auto click = [&](const std::array<float, 4>& r) {
        plottest::Pointer p;
        p.pos = ImVec2(r[0] + r[2] / 2, r[1] + r[3] / 2);
        slider(p);
        p.left = true;
        slider(p);
        p.left = false;
        slider(p);
    };
    w.windowSeconds = 0.01;
    slider({});
    click(w.sliderMinusRect);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 0.01);
    click(w.sliderPlusRect);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 0.011);
    w.windowSeconds = 10;
    click(w.sliderPlusRect);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 10.0);
    context.still = true;  // frozen while acquiring: the row does nothing
    click(w.sliderMinusRect);
    EXPECT_DOUBLE_EQ(w.windowSeconds, 10.0);
}

}  // namespace
