/*
 * Tests what goes into a canvas report: statistics over the visible range, the metadata, the state
 * of the report button and the request for a screenshot. The samples have known values, so means
 * and extremes can be worked out by hand and also show whether the store or a frozen copy was
 * read. Statistics are computed per plot first and then for a whole canvas, and
 * startCanvasSnapshot finally stores them in the canvas together with a pending capture request.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/FrameReadBack.h"
#include "gui/canvas/PanelKinds.h"
#include "tests/support/HeadlessImGui.h"

namespace {

// Three slots of 1024 samples at 1 kHz: slot 0 holds its sample index, slot 1 the index + 1000,
// slot 2 the index with a NaN at 150.
struct Store {
    Store() {
        store.configure(3, 0, 1024);
        std::vector<float> a(1000), b(1000), c(1000);
        for (int i = 0; i < 1000; ++i) {
            // Value equals index, so a wrong range or slot shows at once in the mean, minimum and
            // maximum.
            a[i] = float(i);
            b[i] = float(i + 1000);
            c[i] = i == 150 ? NAN : float(i);
        }
        store.onAnalog(0, a.data(), 1000);
        store.onAnalog(1, b.data(), 1000);
        store.onAnalog(2, c.data(), 1000);
    }
    dsp::ChannelStore store;
};

// The times are in seconds from sample 0; at 1 kHz, 0.1 to 0.2 means samples 100 to 199.
gui::Panel plotOver(double t0, double t1, std::vector<gui::TraceBind> traces) {
    gui::Panel panel;
    panel.title = "曲线 1";
    panel.wave.visibleT0 = t0;
    panel.wave.visibleT1 = t1;
    panel.wave.traces = std::move(traces);
    return panel;
}

TEST(CanvasSnapshot, StatisticsOfEachBoundTraceOverTheVisibleRange) {
    const Store s;
    // The fields are channel, label, gain, offset and hidden. The second trace has no label and is
    // hidden, the third meets the NaN, and the last names a slot beyond the three that exist.
    gui::TraceBind raw{0, "Ua"}, scaled{1, "", 2.0, 1.0, true}, gaps{2, "gaps"}, gone{7, "gone"};
    const gui::Panel panel = plotOver(0.1, 0.2, {raw, scaled, gaps, gone});
    std::vector<report::ChannelStat> rows;
    gui::plotSnapshotStats(panel, s.store, 1000, rows);
    ASSERT_EQ(rows.size(), 3u) << "a slot the store does not have gives no row";
    EXPECT_EQ(rows[0].panel, "曲线 1");
    EXPECT_EQ(rows[0].range, "[0.100, 0.200] s");
    EXPECT_EQ(rows[0].channel, "Ua");
    EXPECT_EQ(rows[0].samples, 100u);
    // The mean of 100 to 199 is 149.5. Sample 200 would make it 150, so the end is excluded.
    EXPECT_DOUBLE_EQ(rows[0].mean, 149.5);
    EXPECT_EQ(rows[0].min, 100);
    EXPECT_EQ(rows[0].max, 199);
    EXPECT_EQ(rows[0].basis, "原始值");
    EXPECT_TRUE(rows[0].visible);
    // Gain 2 and offset 1: the statistics of what the plot shows.
    EXPECT_EQ(rows[1].channel, "CH2");
    EXPECT_EQ(rows[1].basis, "显示换算值");
    EXPECT_DOUBLE_EQ(rows[1].mean, 2 * 1149.5 + 1);
    // A hidden trace keeps its row and is merely marked as not visible.
    EXPECT_FALSE(rows[1].visible);
    double squares = 0;
    // Worked out from the displayed values. Squaring the raw ones and scaling afterwards would
    // give another result because of the offset.
    for (int i = 100; i < 200; ++i) squares += double(2 * (i + 1000) + 1) * (2 * (i + 1000) + 1);
    EXPECT_NEAR(rows[1].rms, std::sqrt(squares / 100), 1e-9);
    EXPECT_EQ(rows[2].samples, 99u) << "the NaN is skipped";

    // Before the first held sample, or no range, or no rate: nothing.
    dsp::ChannelStore later;
    // Room for 256 samples is asked for and 3000 are pushed, so samples 100 to 199 have long been
    // overwritten.
    later.configure(1, 0, 256);
    std::vector<float> many(3000, 1.0f);
    later.onAnalog(0, many.data(), 3000);
    rows.clear();
    // The four calls share one list, which has to be empty after all of them: overwritten samples,
    // a range of no length, times before sample 0, and rate 0.
    gui::plotSnapshotStats(plotOver(0.1, 0.2, {raw}), later, 1000, rows);
    gui::plotSnapshotStats(plotOver(0.2, 0.2, {raw}), s.store, 1000, rows);
    gui::plotSnapshotStats(plotOver(-2, -1, {raw}), s.store, 1000, rows);
    gui::plotSnapshotStats(plotOver(0.1, 0.2, {raw}), s.store, 0, rows);
    EXPECT_TRUE(rows.empty());
}

TEST(CanvasSnapshot, AFrozenCopyServesOnlyTheChannelItWasTakenOf) {
    const Store s;
    gui::Panel panel = plotOver(0.1, 0.2, {{0, "Ua"}});
    panel.wave.snapshotTaken = true;
    // A copy from 50 on of slot 0, holding 5000 + index.
    auto copy = std::make_unique<dsp::ChannelTrace>(200, 0);
    std::vector<float> values(200);
    // Element i of the copy stands for sample 50 + i and holds 5050 + i. The added 5000 tells the
    // copy apart from the live store.
    for (int i = 0; i < 200; ++i) values[i] = float(5000 + 50 + i);
    copy->push(values.data(), 200);
    // copyStarts and snapshotCopies go by the place of the trace in traces, so this copy belongs
    // to the first trace.
    panel.wave.copyStarts = {50};
    panel.wave.snapshotCopies.push_back(std::move(copy));
    std::vector<report::ChannelStat> rows;
    gui::plotSnapshotStats(panel, s.store, 1000, rows);
    ASSERT_EQ(rows.size(), 1u);
    // Samples 100 to 199 of the copy average 5149.5; the live store would have given 149.5.
    EXPECT_DOUBLE_EQ(rows[0].mean, 5149.5);

    // The trace in that place is now another channel: the copy does not describe it.
    panel.wave.traces[0].channel = 1;
    rows.clear();
    gui::plotSnapshotStats(panel, s.store, 1000, rows);
    ASSERT_EQ(rows.size(), 1u);
    // The values now come from the live store, where slot 1 averages 1149.5 over the same range.
    EXPECT_DOUBLE_EQ(rows[0].mean, 1149.5);

    // A copy that starts after the range gives no row.
    panel.wave.traces[0].channel = 0;
    // The channel matches again, so the copy is the source. It begins at 300, after the range, and
    // the live store is not used in its place.
    panel.wave.copyStarts = {300};
    rows.clear();
    gui::plotSnapshotStats(panel, s.store, 1000, rows);
    EXPECT_TRUE(rows.empty());
}

TEST(CanvasSnapshot, CanvasStatisticsMetadataAndTheReportButton) {
    const Store s;
    gui::WaveCanvas canvas;
    canvas.title = "画布 1";
    canvas.id = "canvas_1";
    canvas.panels.push_back(plotOver(0.1, 0.2, {{0, "Ua"}}));
    canvas.panels.push_back(plotOver(0.1, 0.2, {{1, "Ub"}}));
    canvas.panels[1].collapsed = true;
    canvas.panels.push_back(plotOver(0.1, 0.2, {{1, "Ub"}}));
    canvas.panels[2].kind = gui::PanelKind::Measure;
    dsp::RunContext run;
    run.sampleRate = 1000;
    // One plot is folded and the third panel is a Measure, which leaves a single row.
    EXPECT_EQ(gui::collectCanvasReportStats(canvas, s.store, run).size(), 1u) << "expanded plots only";
    run.sampleRate = 0;
    EXPECT_TRUE(gui::collectCanvasReportStats(canvas, s.store, run).empty());

    gui::ToolbarContext context;
    context.still = true;
    context.sourceName = "虚拟设备";
    context.sampleRateHz = 1000;
    context.sampleTypeName = "Int16";
    canvas.captureStamp = "2026-01-02 03:04:05.006";
    canvas.reportNote = "note";
    report::CanvasSnapshotMeta meta = gui::canvasSnapshotMeta(canvas, context);
    EXPECT_EQ(meta.title, "画布 1 - 2026-01-02 03:04:05.006");
    EXPECT_EQ(meta.event_name, "");
    EXPECT_EQ(meta.source_state, "静止");
    EXPECT_EQ(meta.hardware_interface, "虚拟设备");
    EXPECT_EQ(meta.sample_type, "Int16");
    // Once there is an event name it takes the place of the canvas title in front of the time
    // stamp.
    canvas.eventName = "跳闸";
    context.still = false;
    meta = gui::canvasSnapshotMeta(canvas, context);
    EXPECT_EQ(meta.title, "跳闸 - 2026-01-02 03:04:05.006");
    EXPECT_EQ(meta.source_state, "停止采集");

    struct Case {
        bool configured, still, running, pending, popup, enabled;
    };
    // The button needs a configured source and a picture at rest, either still or not running. A
    // pending capture or an open popup blocks it, each shown by a row of its own.
    const Case cases[] = {{true, true, true, false, false, true},   {true, false, false, false, false, true},
                          {true, false, true, false, false, false}, {false, true, false, false, false, false},
                          {true, true, false, true, false, false},  {true, true, false, false, true, false}};
    for (const Case& c : cases) {
        context.configured = c.configured;
        context.still = c.still;
        context.running = c.running;
        canvas.capturePending = c.pending;
        canvas.reportPopupOpen = c.popup;
        EXPECT_EQ(gui::reportButtonEnabled(canvas, context), c.enabled)
            << c.configured << c.still << c.running << c.pending << c.popup;
    }
    EXPECT_TRUE(
        std::regex_match(gui::nowStampForCanvasReport(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
}

TEST(CanvasSnapshotRequest, TheCaptureRectangleIsClippedOrRefused) {
    kvtest::HeadlessImGui imgui;
    const Store s;
    gui::CanvasHost host;
    gui::addCanvas(host);
    gui::WaveCanvas& c = host.canvases[0];
    c.panels.push_back(plotOver(0.1, 0.2, {{0, "Ua"}}));
    dsp::RunContext run;
    run.sampleRate = 1000;
    // The rectangle starts at x = 1300, right of the 1280 pixel wide display, so clipping leaves
    // nothing. The call has to report that without leaving a request behind.
    gui::startCanvasSnapshot(host, c, s.store, run, 1300, 10, 1400, 20);
    EXPECT_FALSE(c.capturePending);
    EXPECT_EQ(c.captureError, "画布这一帧没有可截图的可见区域");
    EXPECT_FALSE(gui::readBackPending());

    gui::startCanvasSnapshot(host, c, s.store, run, 1000, 600, 1400, 800);
    EXPECT_TRUE(c.capturePending);
    // A successful request also clears the message of the failed one before it.
    EXPECT_EQ(c.captureError, "");
    EXPECT_EQ(c.captureStats.size(), 1u);
    const gui::CanvasCaptureRequest& r = gui::pendingCanvasRgbCaptureRequest();
    ASSERT_TRUE(r.pending);
    EXPECT_EQ(r.rect.x, 1000);
    // The corners are cut to 1280 and 720, which leaves 280 by 120 pixels. The request counts y
    // upwards from the bottom edge: 720 - 720 = 0.
    EXPECT_EQ(r.rect.y, 0);
    EXPECT_EQ(r.rect.width, 280);
    EXPECT_EQ(r.rect.height, 120);
    // The pixels are to be written straight into the canvas, so it has to stay in place until the
    // request is served.
    EXPECT_EQ(r.pixels, &c.capturePixels);
    // The request is shared state and points into the local host. It is reset here so that no
    // later frame or test finds a pointer to a destroyed canvas.
    gui::pendingCanvasRgbCaptureRequest() = gui::CanvasCaptureRequest{};
}

}  // namespace
