// The realtime tab's frame steps over a recording opened for playback: the span is loaded one frame
// after the requests settle, a run shorter than a canvas's span centres its view, a frozen canvas keeps
// the loaded span, and a new recording resets the canvases.
#include <gtest/gtest.h>

#include <filesystem>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/RealtimeFrame.h"
#include "gui/tabs/TabItemRealtime.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/gui/tabs/EngineProbe.h"
#include "tests/support/RecordedShards.h"
#include "tests/support/TempDir.h"

namespace {

class Playback : public ::testing::Test {
protected:
    gui::RealtimeFrameOutcome frame() {
        in.playback = source.isFileSource();
        in.context = &source.source.context;
        in.store = &source.source.store;
        return gui::prepareRealtimeFrame(page, memory, in, source);
    }

    kvtest::TempDir dir{"kv-play"};
    dsp::AcquisitionEngine engine;
    SourceState source;
    gui::CanvasHost page;
    gui::RealtimeFrameMemory memory;
    gui::RealtimeFrameInput in;
};

TEST_F(Playback, TheSpanLoadsOnceTheRequestsSettleAndAShortRunIsCentred) {
    std::string error;
    ASSERT_TRUE(source.openFile(engine, kvtest::recordShards(dir.path(), 600), {}, {}, error)) << error;
    memory.seeded = true;
    gui::addCanvas(page);
    ASSERT_TRUE(gui::addPanel(page, 0, gui::PanelKind::Plot, error)) << error;
    page.canvases[0].viewPos = 5;

    frame();  // takes the new recording: views back to 0
    const uint64_t spans = source.spanGeneration;
    frame();
    EXPECT_EQ(source.spanGeneration, spans) << "a frame whose requests changed loads nothing";
    const double length = source.fileSeconds();
    EXPECT_NEAR(length, 0.06, 1e-12);
    EXPECT_DOUBLE_EQ(page.canvases[0].viewPos, length / 2) << "a run shorter than the span is centred";
    frame();
    EXPECT_EQ(source.spanGeneration, spans + 1);
    EXPECT_EQ(source.loadedFrames, 600u);

    // A frozen canvas keeps what is loaded, whatever it asks for.
    page.canvases[0].frozen = true;
    page.canvases[0].panels[0].wave.windowSeconds = 0.01;
    frame();
    frame();
    EXPECT_EQ(source.spanGeneration, spans + 1);
}

TEST_F(Playback, ANewRecordingUnfreezesAndResetsTheCanvases) {
    std::string error;
    memory.seeded = true;
    gui::addCanvas(page);
    ASSERT_TRUE(gui::addPanel(page, 0, gui::PanelKind::Plot, error)) << error;
    frame();
    page.canvases[0].frozen = true;
    page.canvases[0].viewPos = 3;
    page.canvases[0].panels[0].wave.followLatest = false;
    ASSERT_TRUE(source.openFile(engine, kvtest::recordShards(dir.path(), 240), {}, {}, error)) << error;
    const gui::RealtimeFrameOutcome out = frame();
    EXPECT_TRUE(out.adoptRecordingLayout);
    EXPECT_TRUE(out.structureEditable);
    EXPECT_FALSE(page.canvases[0].frozen);
    EXPECT_DOUBLE_EQ(page.canvases[0].viewPos, 0.0);
    EXPECT_TRUE(page.canvases[0].panels[0].wave.followLatest);
    EXPECT_FALSE(frame().adoptRecordingLayout) << "only once per recording";
    EXPECT_DOUBLE_EQ(page.canvases[0].viewPos, 0.012) << "then centred in the 24 ms run";
}

TEST_F(Playback, BackToLiveTheAnalysisPanelsDropWhatTheRecordingGaveThem) {
    std::string error;
    memory.seeded = true;
    gui::addCanvas(page);
    for (const gui::PanelKind kind : {gui::PanelKind::Histogram, gui::PanelKind::Trend, gui::PanelKind::XY})
        ASSERT_TRUE(gui::addPanel(page, 0, kind, error)) << error;
    ASSERT_TRUE(source.openFile(engine, kvtest::recordShards(dir.path(), 240), {}, {}, error)) << error;
    for (int i = 0; i < 3; ++i) frame();  // the span is loaded
    std::vector<gui::Panel>& panels = page.canvases[0].panels;
    panels[0].histogram.result.ok = true;
    panels[0].histogram.result.finiteValues = 240;
    panels[1].trend.result.ok = true;
    panels[2].xy.result.ok = true;
    panels[2].xy.why = "no_samples";
    frame();
    EXPECT_TRUE(panels[0].histogram.result.ok) << "kept while the recording plays";

    source.closeFile();
    frame();
    EXPECT_FALSE(panels[0].histogram.result.ok) << "its statistics line would stay on over the live stream";
    EXPECT_EQ(panels[0].histogram.result.finiteValues, 0u);
    EXPECT_TRUE(panels[0].histogram.dirty);
    EXPECT_FALSE(panels[1].trend.result.ok);
    EXPECT_FALSE(panels[2].xy.result.ok);
    EXPECT_EQ(panels[2].xy.why, "");
}

// The run combo's choice: refused while a canvas is frozen and for the current run, a switch sends
// every canvas to 0 s without a pending position and logs it, a refusal becomes the source's error.
TEST_F(Playback, ChoosingARunSwitchesItResetsTheViewsAndLogsTheOutcome) {
    const std::string recording = kvtest::recordShards(dir.path(), 600);
    std::filesystem::remove(recording + "/wave_002.dat");  // the shards after it are a run of their own
    std::filesystem::remove(recording + "/wave_002.json");
    std::string error;
    ASSERT_TRUE(source.openFile(engine, recording, {}, {}, error)) << error;
    ASSERT_EQ(source.source.index.runs.size(), 2u);
    TabItemRealtime tab(std::make_unique<kvtest::ScriptedFileDialogs>());
    tab.addCanvas();
    tab.addCanvas();
    for (gui::WaveCanvas& canvas : tab.host().canvases) {
        canvas.viewPos = 0.02;
        canvas.dragging = true;
        canvas.dragPos = 0.03;
    }
    tabstest::logLines();  // what came before

    EXPECT_FALSE(tab.choosePlaybackRun(source, 1, true)) << "a frozen canvas holds the run";
    EXPECT_FALSE(tab.choosePlaybackRun(source, 0, false)) << "the current run is no change";
    EXPECT_EQ(source.source.index.currentRun, 0u);
    EXPECT_TRUE(tabstest::logLines().empty());
    EXPECT_DOUBLE_EQ(tab.host().canvases[1].viewPos, 0.02);

    const uint64_t spans = source.spanGeneration;
    EXPECT_TRUE(tab.choosePlaybackRun(source, 1, false));
    EXPECT_EQ(source.source.index.currentRun, 1u);
    EXPECT_EQ(source.spanGeneration, spans + 1) << "the span is loaded again";
    for (const gui::WaveCanvas& canvas : tab.host().canvases) {
        EXPECT_DOUBLE_EQ(canvas.viewPos, 0.0);
        EXPECT_FALSE(canvas.dragging);
    }
    EXPECT_EQ(tabstest::logLines(), std::vector<std::string>{"[INFO] 切到第 2 段（共 2 段）"});

    EXPECT_FALSE(tab.choosePlaybackRun(source, 5, false));
    EXPECT_EQ(source.lastError, "没有第 6 段（这个目录里一共 2 段）");
    EXPECT_EQ(tabstest::logLines(), std::vector<std::string>{"[FAIL] 换段失败：没有第 6 段（这个目录里一共 2 段）"});
    EXPECT_EQ(source.source.index.currentRun, 1u);
}

}  // namespace
