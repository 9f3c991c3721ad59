// Report episodes from live snapshots and from episode directories the trigger recorder wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EpisodeStreams.h"
#include "ReportTestFiles.h"
#include "report/ReportEpisode.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Only the layout and the raw bytes are filled in; the period, the rate and the frame count keep
// their defaults, so a test can set the ones it needs and leave the others for makeReportEpisode
// to derive.
std::shared_ptr<dsp::TriggerEpisodeSnapshot> snapshotWith(uint32_t analog, uint32_t digitalBits, uint32_t ratio,
                                                          dsp::SampleType type, size_t rawBytes) {
    auto s = std::make_shared<dsp::TriggerEpisodeSnapshot>();
    s->layout.analogChannels = analog;
    s->layout.digitalBits = digitalBits;
    s->layout.oversampleRatio = ratio;
    s->layout.sampleType = type;
    s->raw.assign(rawBytes, 0x5A);
    return s;
}

TEST(ReportEpisode, FromASnapshotEveryFieldIsCopiedUnderItsReportName) {
    auto s = std::make_shared<dsp::TriggerEpisodeSnapshot>();
    s->layout.analogChannels = 3;
    s->framePeriodUs = 125;
    s->sampleRateHz = 8000;
    s->sourceType = "虚拟硬件";
    // Two names for three analog channels: the list is expected back exactly as given, neither
    // padded nor cut to the layout.
    s->channelNames = {"Ua", "Ub"};
    s->digitalChannelNames = {"run"};
    s->raw = {1, 2, 3};
    // Nine frames could not fit into the three raw bytes. The mismatch is what proves that a count
    // already set is taken over and not recomputed from the raw data.
    s->frames = 9;
    s->preMs = 12.5;
    s->postMs = 40;
    s->systemTime = "2024-05-01 10:00:00.000";
    s->closeReason = "post 录满";
    s->combine = "or";
    s->sources.resize(2);
    s->sources[1].channel = 7;
    s->triggerFrame = 4;
    s->hitFrames = {4, 6};
    // The total covers the listed hits and the omitted ones: two entries in hitFrames plus three
    // omitted make five.
    s->hitsTotal = 5;
    s->hitsOmitted = 3;
    s->baseDir = "/data/trig";
    s->episodeName = "trigger_2024";
    report::ReportEpisode e;
    // Success must leave this text untouched, so a caller has to judge by the return value and not
    // by whether the error string is empty.
    std::string error = "earlier";
    ASSERT_TRUE(report::makeReportEpisode(s, e, error));
    EXPECT_EQ(error, "earlier");
    EXPECT_EQ(e.layout, s->layout);
    EXPECT_EQ(e.framePeriodUs, 125);
    EXPECT_EQ(e.sampleRateHz, 8000);
    EXPECT_EQ(e.interfaceText, "虚拟硬件");
    EXPECT_EQ(e.analogNames, s->channelNames);
    EXPECT_EQ(e.digitalNames, s->digitalChannelNames);
    EXPECT_EQ(e.rawFrames, s->raw);
    EXPECT_EQ(e.frameCount, 9u) << "a frame count that is set is kept";
    EXPECT_EQ(e.droppedBytes, 0u);
    EXPECT_EQ(e.preMs, 12.5);
    EXPECT_EQ(e.postMs, 40);
    EXPECT_EQ(e.timeText, s->systemTime);
    EXPECT_EQ(e.closeReason, "post 录满");
    EXPECT_EQ(e.combine, "or");
    ASSERT_EQ(e.sources.size(), 2u);
    EXPECT_EQ(e.sources[1].channel, 7);
    EXPECT_EQ(e.triggerFrame, 4u);
    EXPECT_EQ(e.hitFrames, s->hitFrames);
    EXPECT_EQ(e.hitsTotal, 5u);
    EXPECT_EQ(e.hitsOmitted, 3u);
    EXPECT_EQ(e.saveDir, "/data/trig");
    EXPECT_EQ(e.episodeName, "trigger_2024");

    // A null snapshot replaces the error and leaves the episode as it was.
    error = "earlier";
    // The null pointer is given its full type because makeReportEpisode also accepts a directory
    // path as a string; the type selects the snapshot overload.
    EXPECT_FALSE(report::makeReportEpisode(std::shared_ptr<const dsp::TriggerEpisodeSnapshot>(), e, error));
    EXPECT_EQ(error, "报告输入快照为空");
    EXPECT_EQ(e.episodeName, "trigger_2024");
}

TEST(ReportEpisode, FromASnapshotTheRateAndTheFrameCountAreDerivedWhenMissing) {
    // A period or rate of 0 stands for "not set". The rate is then 1e6 / period in microseconds
    // times the oversampling ratio, and the frame count is the number of whole frames in the raw
    // bytes.
    struct Case {
        const char* what;
        std::shared_ptr<dsp::TriggerEpisodeSnapshot> snapshot;
        double periodUs, rate;
        double expectedRate;
        uint64_t expectedFrames;
    };
    // For 1000 us and ratio 4 the rate is 1e6 / 1000 * 4 = 4000. 70 raw bytes hold 7 frames of 9
    // bytes or 5 of 13, and the incomplete rest is not counted. With ratio 0 the expected 17
    // frames fit a size of 4 bytes, since 70 / 4 is 17 and a rest, while the rate is still
    // computed as for ratio 1.
    const std::vector<Case> cases = {
        {"rate from the period and ratio 4", snapshotWith(1, 0, 4, dsp::SampleType::Int16, 0), 1000, 0, 4000, 0},
        {"no period, no rate", snapshotWith(1, 0, 1, dsp::SampleType::Int16, 0), 0, 0, 0, 0},
        {"a rate that is set", snapshotWith(1, 0, 4, dsp::SampleType::Int16, 0), 1000, 333, 333, 0},
        {"frame size 9", snapshotWith(2, 8, 1, dsp::SampleType::Int16, 70), 50, 0, 20000, 7},
        {"frame size 13", snapshotWith(2, 8, 1, dsp::SampleType::Float32, 70), 50, 0, 20000, 5},
        {"ratio 0 counts as 1 for the rate, as stored for the size", snapshotWith(2, 8, 0, dsp::SampleType::Int16, 70),
         100, 0, 10000, 17},
    };
    // The case is const but the snapshot behind its pointer is not, so the period and the rate can
    // still be written here before the conversion.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.snapshot->framePeriodUs = c.periodUs;
        c.snapshot->sampleRateHz = c.rate;
        report::ReportEpisode e;
        std::string error;
        ASSERT_TRUE(report::makeReportEpisode(c.snapshot, e, error));
        EXPECT_EQ(e.sampleRateHz, c.expectedRate);
        EXPECT_EQ(e.frameCount, c.expectedFrames);
    }
}

TEST(ReportEpisode, AnEpisodeDirectoryGivesTheEpisodeItsSnapshotWouldGive) {
    kvtest::TempDir dir;
    // Ratio 2, rising every 400 frames; 50 frames before and 100 after each trigger.
    const kvtest::SquareStream stream(2000, 400, 2);
    // Same stream and same windows twice, once written to disk and once only held in memory. The
    // two base directories differ so that saveDir shows which capture an episode came from.
    const auto recorded = kvtest::captureEpisodes(stream, (dir.path() / "disk").string(), true, 50, 100);
    const auto held = kvtest::captureEpisodes(stream, (dir.path() / "memory").string(), false, 50, 100);
    ASSERT_EQ(recorded.size(), 4u);
    // Checked with ASSERT because the loop below indexes both lists with the same i.
    ASSERT_EQ(held.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(recorded[i].dir);
        report::ReportEpisode fromDisk, fromMemory;
        std::string error;
        // A trailing separator names the same episode.
        ASSERT_TRUE(report::makeReportEpisode(recorded[i].dir + "/", fromDisk, error)) << error;
        ASSERT_TRUE(report::makeReportEpisode(held[i].snapshot, fromMemory, error));
        // The episode path is split in two: the parent becomes saveDir and the last component the
        // episode name. The slash added above must not turn that name into an empty one.
        EXPECT_EQ(fromDisk.saveDir, (dir.path() / "disk").string());
        EXPECT_EQ(fromDisk.episodeName, fs::path(recorded[i].dir).filename().string());
        EXPECT_EQ(fromMemory.saveDir, (dir.path() / "memory").string());
        EXPECT_EQ(fromDisk.layout, fromMemory.layout);
        EXPECT_EQ(fromDisk.framePeriodUs, fromMemory.framePeriodUs);
        EXPECT_EQ(fromDisk.sampleRateHz, 2000);
        EXPECT_EQ(fromMemory.sampleRateHz, 2000);
        EXPECT_EQ(fromDisk.rawFrames, fromMemory.rawFrames);
        // 50 frames before the trigger, the trigger frame itself and 100 after it make 151. At
        // 2000 samples per second and ratio 2 a frame lasts 1 ms, which is why preMs and postMs
        // show the same 50 and 100.
        EXPECT_EQ(fromDisk.frameCount, 151u);
        EXPECT_EQ(fromMemory.frameCount, 151u);
        EXPECT_EQ(fromDisk.droppedBytes, 0u);
        EXPECT_EQ(fromDisk.preMs, 50);
        EXPECT_EQ(fromDisk.postMs, 100);
        EXPECT_EQ(fromDisk.closeReason, fromMemory.closeReason);
        EXPECT_EQ(fromDisk.combine, "and");
        EXPECT_EQ(fromMemory.combine, "and");
        ASSERT_EQ(fromDisk.sources.size(), 1u);
        EXPECT_EQ(fromDisk.sources[0].kind, 0);
        EXPECT_EQ(fromDisk.sources[0].mode, "rising");
        EXPECT_EQ(fromDisk.sources[0].threshold, 500.0f);
        // Counted from the start of the episode, not of the stream, so it equals the number of
        // frames before the trigger.
        EXPECT_EQ(fromDisk.triggerFrame, 50u);
        EXPECT_EQ(fromMemory.triggerFrame, 50u);
        EXPECT_EQ(fromDisk.hitFrames, fromMemory.hitFrames);
        // The window of 151 frames is shorter than the 400 frames between two rises, so no second
        // hit can fall into it.
        EXPECT_EQ(fromDisk.hitsTotal, 1u);
        EXPECT_EQ(fromDisk.hitsOmitted, 0u);
        EXPECT_EQ(fromDisk.analogNames, (std::vector<std::string>{"square", "ramp"}));
        EXPECT_EQ(fromDisk.digitalNames, (std::vector<std::string>{"b0"}));
        EXPECT_FALSE(fromDisk.timeText.empty());
    }
}

TEST(ReportEpisode, RecordedSourcesAreTakenAsTheirDefinitions) {
    kvtest::TempDir dir;
    const kvtest::SquareStream stream(700, 400);
    const auto recorded = kvtest::captureEpisodes(stream, dir.path().string(), true, 10, 10, {},
                                                  [](dsp::TriggerRecorder::Config& config) {
                                                      // Appended behind the definition the capture already
                                                      // has, so it comes back as sources[1] and the edited
                                                      // entry below is sources[0].
                                                      dsp::TriggerDef bit;
                                                      bit.kind = 1;
                                                      bit.channel = 3;
                                                      bit.mode = "falling";
                                                      bit.invert = true;
                                                      config.defs.push_back(bit);
                                                      config.combine = dsp::TriggerCombine::Or;
                                                  });
    ASSERT_FALSE(recorded.empty());
    // A hand-edited description may name any channel: it is limited to 16 bits.
    for (const auto& entry : fs::directory_iterator(recorded[0].dir)) {
        // Data files share the directory with the descriptions and cannot be parsed as JSON.
        if (entry.path().extension() != ".json") continue;
        json description = json::parse(kvtest::readFile(entry.path()));
        description["录波"]["trigger"]["sources"][0]["channel"] = 70000;
        kvtest::writeFile(entry.path(), description.dump(2));
    }
    report::ReportEpisode e;
    std::string error;
    ASSERT_TRUE(report::makeReportEpisode(recorded[0].dir, e, error)) << error;
    EXPECT_EQ(e.combine, "or");
    ASSERT_EQ(e.sources.size(), 2u);
    // Limited, not wrapped: cutting 70000 to 16 bits would have given 70000 - 65536 = 4464.
    EXPECT_EQ(e.sources[0].channel, 65535);
    EXPECT_EQ(e.sources[1].kind, 1);
    EXPECT_EQ(e.sources[1].channel, 3);
    EXPECT_EQ(e.sources[1].mode, "falling");
    EXPECT_TRUE(e.sources[1].invert);
}

TEST(ReportEpisode, DirectoriesWithoutAnEpisodeFailWithTheReadersSentence) {
    kvtest::TempDir dir;
    const kvtest::SquareStream stream(700, 400);
    const auto recorded = kvtest::captureEpisodes(stream, (dir.path() / "trig").string(), true, 10, 10);
    ASSERT_EQ(recorded.size(), 1u);
    // Shards whose data files were emptied hold no frame to report.
    const fs::path emptied = dir.path() / "emptied";
    // Without options the copy takes the files directly inside the directory. Working on a copy
    // leaves the recorded episode whole, and the descriptions stay in place, so the reader gets
    // past its search for them and fails only for lack of frames.
    fs::copy(recorded[0].dir, emptied);
    for (const auto& entry : fs::directory_iterator(emptied))
        if (entry.path().extension() == ".dat") fs::resize_file(entry.path(), 0);
    fs::create_directories(dir.path() / "nothing");
    struct Case {
        fs::path path;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {dir.path() / "missing", "既不是目录，也不是目录里的文件："},
        {dir.path() / "nothing", "目录里没有找到 wave_NNN.json："},
        {emptied, "这个目录中的分片都没有可用的帧（可能已被截断，或未录到数据）"},
    };
    // One episode serves all the cases, so a failing call that changed it would show at once or in
    // a later case.
    report::ReportEpisode kept;
    kept.episodeName = "kept";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error = "earlier";
        EXPECT_FALSE(report::makeReportEpisode(c.path.string(), kept, error));
        // rfind with position 0 tests for a prefix, since a sentence may be followed by more text
        // such as the path. It also shows that the earlier error was replaced and not appended to.
        EXPECT_EQ(error.rfind(c.sentence, 0), 0u) << error;
        EXPECT_EQ(kept.episodeName, "kept");
    }
}

}  // namespace
