// Starting and stopping from the realtime tab over a real engine: the recording started first, the
// refusals that post nothing, a failed start that must not strand its recorder, and a device error.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/tabs/RealtimeRun.h"
#include "tests/dsp/engine/EngineTestSupport.h"
#include "tests/gui/tabs/EngineProbe.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tabstest::logLines;

using enginetest::waitFor;

// Four analog channels with one frame every 1000 us, so 1000 frames per second. Fields not set
// here keep the ApplyConfig defaults.
dsp::ApplyConfig virtualDevice() {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = 4;
    config.framePeriodUs = 1000;
    return config;
}

// Posting only queues the command, so the sync has to succeed before lastError says anything about
// this configuration. A sync that does not finish within 5000 ms counts as failure, and the error
// text is then not consulted.
bool apply(dsp::AcquisitionEngine& engine, const dsp::ApplyConfig& config) {
    engine.post(config);
    return engine.sync(5000) && engine.lastError().empty();
}

// A root that does not exist gives an empty list, where the directory iterator would throw. The
// order of the paths is unspecified.
std::vector<std::string> shardDescriptions(const std::string& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".json") found.push_back(entry.path().string());
    return found;
}

// Matches the beginning of a line only: rfind with position 0 cannot find a later occurrence.
// Callers can therefore leave out a tail that varies, such as a directory or a count.
bool hasLine(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

TEST(RealtimeRun, StartWithRecordingStoresThePageAndStopSummarisesIt) {
    kvtest::TempDir dir("kv-rec");
    dsp::AcquisitionEngine engine;
    ASSERT_TRUE(apply(engine, virtualDevice()));
    gui::CanvasHost page;
    gui::addCanvas(page);
    // Frozen beforehand so that the start has something to release; the log line checked below
    // counts this one canvas.
    page.canvases[0].frozen = true;
    gui::RecordingSettings settings;
    settings.enabled = true;
    settings.directory = dir.path();
    // The smallest limit accepted, and still far more than this run fills: at 12 bytes per frame,
    // 16 MB hold about 1.4 million frames, or some 23 minutes.
    settings.shardMb = 16;
    nlohmann::json document = {{"画布布局", {{"version", 2}}}};
    // Reading the log also empties it, so the next call returns only what startRun wrote.
    logLines();
    ASSERT_TRUE(gui::startRun(engine, settings, document, page));
    EXPECT_TRUE(engine.normalRecording());
    EXPECT_FALSE(page.canvases[0].frozen);
    const std::vector<std::string> started = logLines();
    EXPECT_TRUE(hasLine(started, "[INFO] 录波已使能，输出目录：" + dir.path())) << started.size();
    EXPECT_TRUE(hasLine(started, "[INFO] 点击开始，数据流启动"));
    EXPECT_TRUE(hasLine(started, "[INFO] 开始新的一轮：1 个画布原本静止中"));

    // Recording has to be under way before the shard line is read; 100 frames are 0.1 s of signal.
    ASSERT_TRUE(waitFor([&] { return engine.stats().frames > 100; }));
    const std::string writing = gui::recordShardLine(engine.recordStats());
    // The compared prefix ends before the amount written, which differs from run to run.
    EXPECT_EQ(writing.rfind("分片 0（正在写第 0 片）  已写 ", 0), 0u) << writing;
    ASSERT_TRUE(gui::stopRun(engine, page));
    EXPECT_FALSE(engine.acquiring());
    EXPECT_FALSE(engine.normalRecording());
    // Stopped, the sidebar no longer claims a shard is being written.
    const std::string written = gui::recordShardLine(engine.recordStats());
    EXPECT_EQ(written.rfind("已写完 1 个分片  共 ", 0), 0u) << written;
    EXPECT_EQ(written.find("正在写"), std::string::npos) << written;
    const std::vector<std::string> stopped = logLines();
    ASSERT_FALSE(stopped.empty());
    // The summary has to be the last line logged, after anything else the stop reports.
    EXPECT_EQ(stopped.back().rfind("[INFO] 录波已停止：", 0), 0u) << stopped.back();
    EXPECT_NE(stopped.back().find("，无丢弃"), std::string::npos) << stopped.back();
    const std::vector<std::string> shards = shardDescriptions(dir.path());
    ASSERT_FALSE(shards.empty());
    std::ifstream in(shards.front());
    // With exceptions off, a broken file yields a discarded value, on which contains is false, so
    // the test fails instead of throwing.
    const nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(root.contains("录波"));
    // The value comes from the document passed to startRun, which shows that the caller's page
    // layout is stored beside the shard.
    EXPECT_EQ(root["画布布局"]["version"], 2);
}

// The first two limits lie just outside the accepted range of 16 to 65536. NaN has its own case
// because it compares false with both bounds. The last case has a valid limit, so it gets as far
// as the document, whose bytes are not UTF-8 and cannot be serialised as JSON.
TEST(RealtimeRun, InvalidShardLimitsAndUnwritableConfigurationsPostNothing) {
    kvtest::TempDir dir("kv-rec");
    dsp::AcquisitionEngine engine;
    ASSERT_TRUE(apply(engine, virtualDevice()));
    gui::CanvasHost page;
    const struct {
        double limit;
        const char* text;  // a string of the configuration document
        const char* log;
    } cases[] = {
        {15.9, "ok", "[FAIL] 录波未能开始，已中止开始采集：单片上限不合法"},
        {65536.5, "ok", "[FAIL] 录波未能开始，已中止开始采集：单片上限不合法"},
        {std::nan(""), "ok", "[FAIL] 录波未能开始，已中止开始采集：单片上限不合法"},
        {1024, "\xff\xfe", "[FAIL] 录波未能开始，已中止开始采集：随片配置写不出来"},
    };
    // All cases share one engine, so anything a refused start left running would show up in the
    // checks that follow.
    for (const auto& c : cases) {
        gui::RecordingSettings settings;
        settings.enabled = true;
        settings.directory = dir.path();
        settings.shardMb = c.limit;
        logLines();
        EXPECT_FALSE(gui::startRun(engine, settings, nlohmann::json{{"name", c.text}}, page)) << c.limit;
        EXPECT_FALSE(engine.acquiring());
        EXPECT_FALSE(engine.normalRecording());
        const std::vector<std::string> lines = logLines();
        // Exactly one line: a refused start must not also announce that recording is enabled. The
        // assertion also guards the access to lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.limit;
        EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << lines[0];
    }
    EXPECT_TRUE(shardDescriptions(dir.path()).empty());
}

TEST(RealtimeRun, AFailedStartStopsTheRecordingItBegan) {
    kvtest::TempDir dir("kv-rec");
    auto script = std::make_shared<enginetest::SourceScript>();
    dsp::AcquisitionEngine engine(enginetest::scriptedFactory(script));
    ASSERT_TRUE(apply(engine, enginetest::int16Config(4, 1000)));
    // Set only after the configuration was accepted, so the failure comes from opening the source
    // at the start. The engine's factory shares this script and sees the change.
    script->failOpen = true;
    gui::CanvasHost page;
    gui::RecordingSettings settings;
    settings.enabled = true;
    settings.directory = dir.path();
    logLines();
    EXPECT_FALSE(gui::startRun(engine, settings, nlohmann::json::object(), page));
    EXPECT_FALSE(engine.acquiring());
    EXPECT_FALSE(engine.normalRecording()) << "no recorder is left running";
    const std::vector<std::string> lines = logLines();
    // The text after the colon is the scripted source's own error, passed through to the log.
    EXPECT_TRUE(hasLine(lines, "[FAIL] 点击开始但没能启动：scripted open failure"));
    EXPECT_TRUE(hasLine(lines, "[INFO] 录波已使能，输出目录：")) << "the recording had started";
}

TEST(RealtimeRun, ResetIsASuccessOnlyWhenTheErrorIsGone) {
    auto script = std::make_shared<enginetest::SourceScript>();
    dsp::AcquisitionEngine engine(enginetest::scriptedFactory(script));
    ASSERT_TRUE(apply(engine, enginetest::int16Config(4, 1000)));
    gui::CanvasHost page;
    ASSERT_TRUE(gui::startRun(engine, gui::RecordingSettings{}, nlohmann::json::object(), page));
    // Switched on only once acquisition is running, so that the start succeeds and a later read
    // fails.
    script->setFailRead(true);
    ASSERT_TRUE(waitFor([&] { return engine.stats().state == 3; })) << "a failing read is a device error";
    // Drops the lines of the start and of the device error, because the final check compares the
    // whole log with a single line.
    logLines();
    EXPECT_TRUE(gui::resetDeviceError(engine));
    EXPECT_NE(engine.stats().state, 3);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[INFO] 错误状态已复位"});
}

TEST(RealtimeRun, ShardEstimates) {
    dsp::RunContext context;
    context.layout.analogChannels = 4;
    context.framePeriodUs = 1000;
    gui::ShardEstimate e;
    ASSERT_TRUE(gui::estimateShard(context, 1024, e));
    EXPECT_EQ(e.frameBytes, 12u);
    // 1024 MB are 1073741824 bytes; divided by 12 this is 89478485.33, and the partial frame is
    // dropped. At 1000 us per frame that lasts 89478.485 s.
    EXPECT_EQ(e.frames, 89478485u);
    EXPECT_NEAR(e.seconds, 89478.485, 1e-6);
    context.layout.oversampleRatio = 2;
    context.layout.digitalBits = 16;
    context.layout.sampleType = dsp::SampleType::Float32;
    ASSERT_TRUE(gui::estimateShard(context, 16, e));
    // The 4 bytes are counted once per frame, while the rest repeats for both oversampled rows: 16
    // digital bits take 2 bytes and four floats take 16. The sum is 4 + 2 * 18 = 40.
    EXPECT_EQ(e.frameBytes, 4u + 2u * (2u + 16u));
    EXPECT_FALSE(gui::estimateShard(context, 15.9, e));
    EXPECT_FALSE(gui::estimateShard(context, std::nan(""), e));
    // The upper bound itself is accepted.
    EXPECT_TRUE(gui::shardLimitValid(65536));
    EXPECT_FALSE(gui::shardLimitValid(INFINITY));
}

}  // namespace
