// Wall-clock times of one stream as a normal recording, a trigger episode and exports of them give
// them, after a warm-up of several seconds whose frames never reach the recorders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/export/ExportCore.h"
#include "tests/support/PinnedZone.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kFramePeriodUs = 1000;
constexpr uint32_t kWarmupFrames = 3000;  // three seconds
constexpr uint32_t kFramesPerRead = 250;

// A 10 Hz sine on one Int16 channel at 1000 frames a second: it rises through 0 every 100 frames.
dsp::ApplyConfig warmedUpSine() {
    dsp::ApplyConfig config = int16Config(1, kFramePeriodUs);
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.warmupFrames = kWarmupFrames;
    config.framesPerRead = kFramesPerRead;
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 12000;
    config.wave.frequencyHz = 10;
    return config;
}

// Local "2026-12-17 09:05:03.042" or "17/12/2026,09:05:03.042000" in microseconds since 1970.
int64_t localMicros(int year, int month, int day, int hour, int minute, double seconds) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = 0;
    return int64_t(std::mktime(&t)) * 1000000 + int64_t(seconds * 1000000 + 0.5);
}

int64_t stampMicros(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s), 6) << text;
    return localMicros(y, mo, d, h, mi, s);
}

// The start date line of a COMTRADE ".cfg": the first line "dd/mm/yyyy,hh:mm:ss.ssssss".
int64_t comtradeStartMicros(const std::string& cfg) {
    for (size_t at = 0; at < cfg.size();) {
        const size_t end = cfg.find("\r\n", at);
        const std::string line = cfg.substr(at, end - at);
        int d = 0, mo = 0, y = 0, h = 0, mi = 0;
        double s = 0;
        if (line.size() == 26 && std::sscanf(line.c_str(), "%d/%d/%d,%d:%d:%lf", &d, &mo, &y, &h, &mi, &s) == 6)
            return localMicros(y, mo, d, h, mi, s);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    ADD_FAILURE() << "no start line in " << cfg;
    return 0;
}

dsp::ExportResult exportFrom(const std::string& source, uint64_t beginFrame, uint8_t format, const std::string& out) {
    dsp::ExportRequest request;
    request.sourcePath = source;
    request.beginFrame = beginFrame;
    request.frameCount = 10;
    request.format = format;
    request.outputDir = out;
    std::atomic<bool> cancel{false};
    dsp::ExportResult result;
    EXPECT_TRUE(dsp::runExport(
        request, cancel, [](const dsp::ExportProgress&) {}, result))
        << result.error;
    return result;
}

std::string onlyEntry(const fs::path& dir) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_TRUE(found.empty()) << "more than one recording in " << dir;
        found = entry.path().string();
    }
    return found;
}

// Local date and time texts read in a zone without summer time.
class EngineWallClock : public kvtest::InPinnedZone {};

TEST_F(EngineWallClock, RecordingsEpisodesAndExportsAgreeAfterAWarmUp) {
    kvtest::TempDir dir("kv-engine-clock");
    const fs::path base = dir.path();
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, warmedUpSine()), "");
    const uint32_t framesPerRead = engine.context().framesPerRead;
    // Both started before the acquisition, so stream frame 0 is the first frame after the warm-up in both.
    dsp::StartNormalRecord record;
    record.directory = (base / "normal").string();
    record.namePrefix = "run";
    ASSERT_EQ(run(engine, record), "");
    ASSERT_EQ(run(engine, risingThroughZero((base / "episodes").string(), 30, 20)), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] { return engine.triggerStats().episodes >= 1; }));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
    ASSERT_EQ(run(engine, dsp::DisarmTrigger{}), "");

    const std::string normal = onlyEntry(base / "normal");
    const std::string episode = engine.triggerStats().lastEpisodeDir;
    ASSERT_FALSE(episode.empty());
    const json recorded = kvtest::readRecording(normal).shards.at(0).description.at("录波");
    const kvtest::Recording episodeRecording = kvtest::readRecording(episode);
    const json& shard = episodeRecording.shards.back().description.at("录波");
    const json& trigger = shard.at("trigger");
    const uint64_t triggerFrame = trigger.at("trigger_frame");
    const uint64_t streamFrame = trigger.at("trigger_frame_global");
    ASSERT_GT(triggerFrame, 0u);  // the episode reaches back before its hit

    // One read of frames plus 20 ms: the time a frame waits to be read and then parsed.
    const int64_t tolerance = int64_t(framesPerRead * kFramePeriodUs) + 20000;
    const int64_t hit = shard.at("开始时间_us").get<int64_t>() + int64_t(triggerFrame * kFramePeriodUs);
    EXPECT_NEAR(double(hit), double(stampMicros(trigger.at("hits").at(0))), double(tolerance));
    const int64_t recordingStart = recorded.at("开始时间_us");
    EXPECT_NEAR(double(recordingStart + int64_t(streamFrame * kFramePeriodUs)), double(hit), double(tolerance));

    // Exports from the trigger frame of the normal recording start at the hit; from frame 0 of the
    // episode at its first frame.
    const dsp::ExportResult comtrade = exportFrom(normal, streamFrame, dsp::kExportComtrade, base / "out");
    ASSERT_FALSE(comtrade.files.empty());
    EXPECT_NEAR(double(comtradeStartMicros(kvtest::fileText(comtrade.files[0]))), double(hit), double(tolerance));
    const dsp::ExportResult raw = exportFrom(normal, streamFrame, dsp::kExportRaw, base / "out");
    ASSERT_FALSE(raw.files.empty());
    const json rawRecord = json::parse(kvtest::fileText(raw.files[1])).at("录波");
    EXPECT_NEAR(double(rawRecord.at("开始时间_us").get<int64_t>()), double(hit), double(tolerance));
    const dsp::ExportResult fromEpisode = exportFrom(episode, 0, dsp::kExportComtrade, base / "out");
    ASSERT_FALSE(fromEpisode.files.empty());
    EXPECT_EQ(comtradeStartMicros(kvtest::fileText(fromEpisode.files[0])), shard.at("开始时间_us").get<int64_t>());
}

}  // namespace
