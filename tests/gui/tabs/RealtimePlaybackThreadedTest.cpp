// The realtime tab's frame steps over a recording opened for playback: the span is loaded one frame
// after the requests settle, a run shorter than a canvas's span centres its view, a frozen canvas keeps
// the loaded span, and a new recording resets the canvases.
#include <gtest/gtest.h>

#include <filesystem>

#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/recording/Recorder.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/RealtimeFrame.h"
#include "tests/dsp/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// `frames` frames of four Int16 channels at 10 kHz, in shards of 120 frames.
std::string recordShards(const std::string& base, uint64_t frames) {
    dsp::Recorder recorder(8 << 20);
    dsp::Recorder::Config config;
    config.baseDir = base;
    config.layout.analogChannels = 4;
    config.framePeriodUs = 100;
    config.shardBytes = 120 * config.layout.frameBytes();
    recorder.configure(config);
    std::string error;
    EXPECT_TRUE(recorder.start(error)) << error;
    const std::vector<uint8_t> bytes =
        enginetest::int16Frames(0, frames, 4, [](uint64_t f, uint32_t c) { return int16_t(f % 100 + c); });
    recorder.onRawFrames(bytes.data(), uint32_t(bytes.size()));
    recorder.stop();
    return recorder.stats().directory;
}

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
    ASSERT_TRUE(source.openFile(engine, recordShards(dir.path(), 600), {}, {}, error)) << error;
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
    ASSERT_TRUE(source.openFile(engine, recordShards(dir.path(), 240), {}, {}, error)) << error;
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
    ASSERT_TRUE(source.openFile(engine, recordShards(dir.path(), 240), {}, {}, error)) << error;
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

}  // namespace
