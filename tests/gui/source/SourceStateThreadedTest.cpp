/*
 * Exercises SourceState next to running threads: the acquisition engine on one side and the
 * contour index job on the other. Engine commands are posted and then waited for, so each check
 * sees their effect. Opening a recording may stop the live stream only once the recording has
 * proved readable. The index job runs beside span loads, and a restart or a new file has to end it
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/source/SourceState.h"
#include "gui/source/StopStream.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using readertest::RecordingSettings;

constexpr uint64_t kBudget = 16777216;
// Marks an id as a digital bit: kDigital | 7 is bit 7, while a plain 7 would be a channel number.
constexpr uint16_t kDigital = dsp::AggregateIndex::kDigitalId;

// Posting only queues the command, so the sync is what makes the returned error belong to it. An
// empty string means success.
std::string run(dsp::AcquisitionEngine& engine, dsp::EngineCommand command) {
    engine.post(std::move(command));
    if (!engine.sync(8000)) return "sync timed out";
    return engine.lastError();
}

// windowSeconds matters beyond the engine: the source state takes it over as the requested
// capacity when it opens a file.
dsp::ApplyConfig sines(double windowSeconds = 10) {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = 4;
    config.framePeriodUs = 100;
    config.windowSeconds = windowSeconds;
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 1000;
    return config;
}

dsp::StartNormalRecord recordInto(const std::string& dir) {
    dsp::StartNormalRecord record;
    record.directory = dir;
    record.namePrefix = "live";
    return record;
}

// A recording whose data file lost every frame: the description lists bytes the disk no longer holds.
std::string emptyRecording(const std::string& base) {
    const std::string dir = readertest::record(base, readertest::streamSlice(0, 10 * 22));
    // The file stays in place with a length of 0, so opening has to fail on its contents and not
    // on a missing path.
    std::filesystem::resize_file(dir + dsp::shardFileName(0, ".dat"), 0);
    return dir;
}

// Opening is transactional: what fails leaves the live stream running; what succeeds stops it first.
TEST(SourceState, OpeningARecordingStopsTheLiveStreamOnlyWhenItSucceeds) {
    kvtest::TempDir base("kv-source-state");
    const std::string good = readertest::record(base.path(), readertest::countingStream());
    const std::string empty = emptyRecording(base.path());
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, sines(5)), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_EQ(run(engine, recordInto(base / "live")), "");
    ASSERT_TRUE(engine.acquiring());
    // Both activities are confirmed first; otherwise the later checks that they survive or stop
    // would prove nothing.
    ASSERT_TRUE(engine.normalRecording());

    SourceState state;
    struct Refusal {
        std::string path;
        std::string error;
    };
    const Refusal refusals[] = {
        {base / "missing", "既不是目录，也不是目录里的文件：" + (base / "missing")},
        // The reader refuses a recording without a whole frame before the source state's own guard could.
        {empty, "这个目录中的分片都没有可用的帧（可能已被截断，或未录到数据）"},
    };
    // The refusals run before the successful open, because that one stops the stream whose
    // survival is checked here.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.path);
        std::string error;
        EXPECT_FALSE(state.openFile(engine, r.path, {}, {}, error));
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(state.lastError, r.error);
        EXPECT_FALSE(state.isFile);
        // The counter stays at 0, so a refused open is not taken for a change of file.
        EXPECT_EQ(state.fileGeneration, 0u);
        EXPECT_TRUE(engine.acquiring());
        EXPECT_TRUE(engine.normalRecording());
    }

    std::string error;
    ASSERT_TRUE(state.openFile(engine, good, {}, {}, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(state.lastError, "");
    EXPECT_FALSE(engine.acquiring());
    EXPECT_FALSE(engine.normalRecording());
    EXPECT_TRUE(state.isFile);
    EXPECT_EQ(state.filePath, good);
    EXPECT_EQ(state.fileGeneration, 1u);
    // The configured display window of the live engine.
    EXPECT_EQ(state.source.context.capacity.requestedSeconds, 5.0);

    // A refusal while a recording is open keeps that one.
    EXPECT_FALSE(state.openFile(engine, base / "missing", {}, {}, error));
    EXPECT_TRUE(state.isFile);
    EXPECT_EQ(state.filePath, good);
    EXPECT_TRUE(state.source.isOpen());
    EXPECT_EQ(state.fileGeneration, 1u);
}

// A normal recording started while acquisition stands still does not end with an acquisition stop.
TEST(SourceState, StoppingTheStreamEndsARecordingWithoutAcquisition) {
    kvtest::TempDir base("kv-source-state");
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, sines()), "");
    ASSERT_EQ(run(engine, recordInto(base / "live")), "");
    ASSERT_FALSE(engine.acquiring());
    ASSERT_TRUE(engine.normalRecording());
    // Acquisition was never started, so the recording has to be ended by a stop of its own.
    stopStream(engine);
    EXPECT_FALSE(engine.normalRecording());
    stopStream(engine);  // nothing left to stop
    EXPECT_EQ(engine.lastError(), "");
}

TEST(SourceState, StartingTheIndexKeepsOnlyChannelsTheFileHolds) {
    kvtest::TempDir base("kv-source-state");
    const std::string dir = readertest::record(base.path(), readertest::countingStream());  // 4 analog, 8 bits
    const std::string dropped = "整段轮廓只能按文件里真有的数据建（派生通道没有字节）：剔掉了 ";
    const std::string none = "，而勾的全在这一里 ⇒ 这次一条都没建";
    struct Case {
        const char* what;
        std::vector<uint16_t> ids;
        uint64_t budget;
        std::string error;
        std::string notice;
        // The ids that passed the filter. They are kept even when the index then refuses the
        // budget, as the last case shows with {1}, but are empty when the filter leaves nothing.
        std::vector<uint16_t> kept;
    };
    // The recording has analog channels 0 to 3 and bits 0 to 7. In the first case 5 is therefore a
    // derived channel and bit 9 lies outside the layout, which leaves {0}. Order and duplicates
    // are preserved: {3, 0, 3} is not reduced.
    const Case cases[] = {
        {"a derived channel and a bit beyond the layout",
         {0, 5, kDigital | 9},
         kBudget,
         "",
         dropped + "1 条派生通道、1 条超出这份配置位数（8 位）的数字位",
         {0}},
        {"the file's own channels and bits, in the order given",
         {kDigital | 7, 3, 0, 3},
         kBudget,
         "",
         "",
         {kDigital | 7, 3, 0, 3}},
        {"only derived channels", {4, 9}, kBudget, dropped + "2 条派生通道" + none, "", {}},
        {"only bits beyond the layout",
         {kDigital | 8},
         kBudget,
         dropped + "0 条派生通道、1 条超出这份配置位数（8 位）的数字位" + none,
         "",
         {}},
        {"nothing chosen", {}, kBudget, "没有勾选任何通道，轮廓没有可画的东西", "", {}},
        {"a refused budget", {1}, 1000, "索引预算小于 1 MB，桶会粗到没有意义", "", {1}},
    };
    // The last case is refused by the index, which is then empty.
    dsp::AcquisitionEngine engine;
    SourceState state;
    std::string error;
    state.startIndex(kBudget, {0}, error);
    EXPECT_EQ(error, "只有文件源才需要整段轮廓索引");
    EXPECT_EQ(state.lastError, error);
    ASSERT_TRUE(state.openFile(engine, dir, {}, {}, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set by hand for each case, to show that a refused start clears the request as well.
        state.reindexPending = true;
        state.startIndex(c.budget, c.ids, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(state.lastError, c.error);
        EXPECT_EQ(state.indexNotice, c.notice);
        EXPECT_EQ(state.indexChannels, c.kept);
        EXPECT_FALSE(state.reindexPending);
        if (!c.error.empty()) {
            // A refused start leaves no job behind, so there is nothing to wait for or query.
            EXPECT_FALSE(state.indexJob.running.load());
            continue;
        }
        // The index is filled by the job, so finished, the job's error and the slots are read only
        // after it has ended.
        state.indexJob.wait();
        EXPECT_TRUE(state.aggregate.finished.load());
        EXPECT_EQ(state.indexJob.error, "");
        for (const uint16_t id : c.kept) EXPECT_NE(state.aggregate.slot_of(id), dsp::AggregateIndex::kNoSlot) << id;
    }
    EXPECT_EQ(state.aggregate.buckets, 0u);
}

// The job reads its own copy of the recording while the interface thread loads spans from the
// playback source's index; changing the file or the run stops the job first.
TEST(SourceState, SpansLoadWhileTheContourIndexBuilds) {
    kvtest::TempDir base("kv-source-state");
    RecordingSettings settings;
    settings.compress = true;
    // Small shards and compressed blocks spread the 100000 frames over several files, which both
    // the job and the span loads read.
    settings.shardBytes = 256 << 10;
    settings.blockBytes = 32 << 10;
    const std::string dir =
        readertest::record(base.path(), readertest::virtualStream(readertest::countingLayout(), 100000), settings);
    dsp::AcquisitionEngine engine;
    SourceState state;
    std::string error;
    ASSERT_TRUE(state.openFile(engine, dir, {}, {}, error)) << error;
    state.indexEnabled = true;
    state.startIndex(kBudget, {0, 1, kDigital | 2}, error);
    ASSERT_EQ(error, "");
    int loads = 0;
    // Runs for as long as the job does, but at least three times in case the job ends early. The
    // anchor moves by 0.37 s and a view is 0.2 s wide, so consecutive views do not overlap and
    // each needs a new span.
    for (double anchor = 0.1; state.indexJob.running.load() || loads < 3; anchor += 0.37) {
        gui::CanvasViewRequest request{std::fmod(anchor, 10.0), 0.2, uint64_t(loads), 0};
        ASSERT_TRUE(state.ensureLoaded({request}, error)) << error;
        ++loads;
        std::vector<dsp::IndexBucket> out(1200);
        // Queries the index while the job may still be filling it. The result is not compared,
        // since it depends on how far the job has come.
        state.aggregate.query(0, 0, state.aggregate.points, 1200, out.data(), 1200);
    }
    EXPECT_TRUE(state.aggregate.finished.load());
    // Restarting and switching stop a running job before anything changes under it.
    state.startIndex(kBudget, {3}, error);
    ASSERT_EQ(error, "");
    // Follows at once on the start before it, so the earlier job may still be running and has to
    // be stopped here.
    state.startIndex(kBudget, {2}, error);
    ASSERT_EQ(error, "");
    ASSERT_TRUE(state.openFile(engine, dir, {}, {}, error)) << error;
    // Nothing here calls stopIndex; openFile has to end the job itself.
    EXPECT_FALSE(state.indexJob.running.load());
    EXPECT_EQ(state.aggregate.buckets, 0u);
    EXPECT_FALSE(state.indexEnabled);
    EXPECT_EQ(state.fileGeneration, 3u);  // the close and the new open
}

}  // namespace
