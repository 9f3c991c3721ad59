/*
 * Runs layouts through a real acquisition engine in two ways. The first test captures bindings
 * under one channel configuration, applies another to the same engine and restores, so that saved
 * numbers and names disagree. The second puts a captured page into a recording's description,
 * records some data and reads the page back from the first shard.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/config/LayoutFile.h"
#include "gui/layout/LayoutCapture.h"
#include "gui/layout/LayoutRestore.h"
#include "tests/gui/canvas/EngineContexts.h"
#include "tests/gui/layout/LivePages.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

// Layouts over the contexts and the recordings the real engine makes.
namespace {

TEST(LayoutEngine, BindingsFollowTheirNamesWhenAChannelIsInsertedBeforeThem) {
    dsp::AcquisitionEngine engine;
    // A fatal assertion inside a helper leaves only the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(canvastest::apply(engine, canvastest::plainConfig(3, -1, 8, {"Ua", "Ub", "Ia"})));
    gui::CanvasHost live;
    gui::addCanvas(live);
    gui::Panel& plot = livepages::add(live, 0, gui::PanelKind::Plot, "p");
    // The names stay empty because capture takes them from the engine's context: 1 is "Ub" and 2
    // is "Ia".
    plot.wave.traces = {{1, "", 1.0, 0.0, false}, {2, "", 1.0, 0.0, false}};
    gui::Panel& meter = livepages::add(live, 0, gui::PanelKind::MeterRow, "m");
    gui::MeterCell cell;
    cell.channel = 2;
    meter.meter.cells = {cell};
    gui::Panel& trend = livepages::add(live, 0, gui::PanelKind::Trend, "t");
    trend.trend.source = {true, true, 1, ""};
    // Must come before the next apply, since the names and the fingerprint are read from the
    // engine's current configuration.
    const gui::PageLayout page = gui::LayoutFile::capture(
        gui::LayoutFile::fingerprintOf(engine.store(), engine.context()), engine.context(), live);

    ASSERT_NO_FATAL_FAILURE(canvastest::apply(engine, canvastest::plainConfig(4, -1, 8, {"N", "Ua", "Ub", "Ia"})));
    const dsp::RunContext& context = engine.context();
    gui::CanvasHost scratch;
    scratch.canvasSerial = live.canvasSerial;
    scratch.panelSerial = live.panelSerial;
    std::string error;
    std::string notes;
    ASSERT_TRUE(gui::LayoutFile::restore(page, engine.store(), context, scratch, error, notes)) << error;
    // "N" in front moves "Ub" from 1 to 2 and "Ia" from 2 to 3; the labels count from one, hence
    // CH3 and CH4. Four bindings moved (two traces, the meter cell and the trend source), but each
    // name is explained once. Going by number alone would have put the first trace on "Ua".
    EXPECT_EQ(notes,
              "该文件保存时使用另一套通道配置（模拟 3 → 4），与当前配置匹配的部分已迁移；"
              "「Ub」现在是 CH3 Ub（文件里写的是第 1 号）；「Ia」现在是 CH4 Ia（文件里写的是第 2 号）；"
              "有 4 路按名称匹配（通道编号已变化）");
    const std::vector<gui::Panel>& panels = scratch.canvases[0].panels;
    ASSERT_EQ(panels[0].wave.traces.size(), 2u);
    EXPECT_EQ(panels[0].wave.traces[0].channel, 2);
    EXPECT_EQ(panels[0].wave.traces[0].name, gui::chanLabel(true, 2, context));
    EXPECT_EQ(panels[0].wave.traces[1].channel, 3);
    EXPECT_EQ(panels[1].meter.cells[0].channel, 3);
    EXPECT_EQ(panels[2].trend.source, (gui::AnalysisSourceLayout{true, true, 2, "Ub"}));
}

TEST(LayoutEngine, ARecordingsDescriptionCarriesTheCapturedPage) {
    // Declared before the engine and so destroyed after it: the directory outlives whatever writes
    // into it.
    kvtest::TempDir dir("kv-layout-rec");
    dsp::AcquisitionEngine engine;
    ASSERT_NO_FATAL_FAILURE(canvastest::apply(engine, canvastest::plainConfig(6, -1, 8, {"Ua", "Ub", "Uc"})));
    const gui::PageLayout page = gui::LayoutFile::capture(
        gui::LayoutFile::fingerprintOf(engine.store(), engine.context()), engine.context(), livepages::everyKindHost());
    nlohmann::json root = nlohmann::json::object();
    gui::LayoutFile::toSectionJson(page, root["画布布局"]);

    engine.post(dsp::StartAcquire{});
    dsp::StartNormalRecord record;
    record.directory = dir.path();
    record.namePrefix = "layout";
    record.extraRootJson = root.dump();
    engine.post(record);
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_EQ(engine.lastError(), "");
    // Stopping before any bytes were written could leave a recording with no shard to read the
    // description from.
    ASSERT_TRUE(kvtest::waitUntil([&] { return engine.recordStats().rawBytes > 0; }));
    engine.post(dsp::StopAcquire{});
    ASSERT_TRUE(engine.sync(8000));

    // Taken after the stop has been synced, so the stats describe the finished recording.
    const dsp::Recorder::Stats stats = engine.recordStats();
    ASSERT_FALSE(stats.failed) << stats.error;
    const kvtest::Recording recording = kvtest::readRecording(stats.directory);
    // Ends the test before shards[0] would index an empty vector.
    ASSERT_FALSE(recording.shards.empty());
    gui::PageLayout read;
    std::string error;
    // at() throws if the key is absent, so a description without the layout fails the test.
    ASSERT_TRUE(gui::LayoutFile::fromSectionJson(recording.shards[0].description.at("画布布局"), read, error)) << error;
    EXPECT_EQ(read, page);
}

}  // namespace
