#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "AggregateScan.h"
#include "RecordedStreams.h"
#include "dsp/recording/IndexJob.h"
#include "dsp/recording/PlaybackSource.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using readertest::record;
using readertest::RecordingSettings;

using readertest::kDigital;
using readertest::Opened;
constexpr uint64_t kBudget = readertest::kIndexBudget;
constexpr uint64_t kFrameBytes = 22;

// 60000 frames of the counting layout (1.3 MB) in shards of 256 KiB, written once for every test.
struct LongRecording {
    kvtest::TempDir base{"kv-index-job"};
    std::vector<uint8_t> stream = readertest::virtualStream(readertest::countingLayout(), 60000);
    std::string dir;
    readertest::ParsedStream parsed{readertest::countingLayout(), stream};

    LongRecording() {
        RecordingSettings settings;
        settings.shardBytes = 256 << 10;
        settings.blockBytes = 64 << 10;
        settings.compress = true;
        dir = record(base.path(), stream, settings);
    }
};

const LongRecording& longRecording() {
    static const LongRecording recording;
    return recording;
}

uint64_t framesDone(const dsp::AggregateIndex& index) { return index.bytesParsed.load() / kFrameBytes; }

// The interface thread queries the index and loads spans from the playback index while the job reads
// its own copy of the recording.
TEST(IndexJob, QueriesAnswerAsABruteForceScanWhileTheJobBuilds) {
    const LongRecording& r = longRecording();
    dsp::PlaybackSource playback;
    std::string error;
    ASSERT_TRUE(playback.open(r.dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
    const dsp::FileIndex jobsCopy = playback.index;
    dsp::AggregateIndex index;
    dsp::IndexJob job;
    std::mt19937_64 random(7);
    int whileRunning = 0;
    // A loaded machine may let the job finish before the first query: build again then.
    for (int attempt = 0; attempt < 20 && whileRunning == 0; ++attempt) {
        ASSERT_TRUE(index.prepare(jobsCopy, {1, kDigital | 5}, kBudget, error)) << error;
        ASSERT_TRUE(job.start(index, error, 64)) << error;
        do {
            whileRunning += job.running.load();
            const uint64_t covered = index.coveredPoints.load();
            for (const uint16_t id : {uint16_t(1), uint16_t(kDigital | 5)}) {
                std::vector<dsp::IndexBucket> out(1200);
                const uint32_t written = index.query(id, 0, index.points, 1200, out.data(), 1200);
                // The covered count only grows: the answer lies between the two reads of it.
                const uint64_t after = index.finished.load() ? index.points : index.coveredPoints.load();
                ASSERT_GE(after, covered);
                if (written > 0) {
                    // Columns to the end of the run come from the finished index (whole ones also while building).
                    const uint64_t end = out[written - 1].start + out[written - 1].count;
                    ASSERT_LE(end, after);
                    const bool toTheEnd = end == index.points;
                    readertest::expectScannedColumns(index, r.parsed, readertest::countingLayout(), id, 0, index.points,
                                                     1200, out, written, end, toTheEnd);
                }
            }
            const uint64_t first = random() % 59000;
            ASSERT_TRUE(playback.loadSpan(first, 1000, error)) << error;
            const dsp::ChannelTrace* trace = playback.store.trace(3);
            std::vector<float> held(2000);
            trace->copySamples(0, 2000, held.data());
            ASSERT_TRUE(std::equal(held.begin(), held.end(), r.parsed.analog[3].begin() + long(2 * first)));
        } while (job.running.load());
        job.wait();
    }
    EXPECT_GT(whileRunning, 0);
    EXPECT_EQ(job.error, "");
    EXPECT_TRUE(index.finished.load());
    EXPECT_EQ(index.coveredPoints.load(), 120000u);
    std::vector<dsp::IndexBucket> out(1200);
    const uint32_t written = index.query(1, 0, index.points, 1200, out.data(), 1200);
    readertest::expectScannedColumns(index, r.parsed, readertest::countingLayout(), 1, 0, index.points, 1200, out,
                                     written, index.points, true);
}

TEST(IndexJob, ACancelTakesEffectWithinTheStepInFlight) {
    const LongRecording& r = longRecording();
    Opened o(r.dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    constexpr uint64_t kStep = 64;
    dsp::IndexJob job;
    // A loaded machine may let the job finish before the test thread cancels it: try again then.
    uint64_t atCancel = 0;
    for (int attempt = 0; attempt < 20 && (attempt == 0 || index.finished.load()); ++attempt) {
        ASSERT_TRUE(index.prepare(o.index, {0}, kBudget, error)) << error;
        ASSERT_TRUE(job.start(index, error, kStep)) << error;
        ASSERT_TRUE(kvtest::waitUntil([&] { return framesDone(index) >= 4 * kStep || !job.running.load(); }));
        job.cancel.store(true);
        atCancel = framesDone(index);
        job.wait();
    }
    EXPECT_FALSE(job.running.load());
    // The step running when the flag was set ends; at most the one begun just before it follows.
    EXPECT_LE(framesDone(index), atCancel + 2 * kStep);
    EXPECT_LT(framesDone(index), 60000u);
    EXPECT_FALSE(index.finished.load());
    EXPECT_EQ(job.error, "");
    // What was built stays queryable.
    std::vector<dsp::IndexBucket> out(1200);
    const uint32_t written = index.query(0, 0, index.points, 1200, out.data(), 1200);
    EXPECT_GT(written, 0u);
    readertest::expectScannedColumns(index, r.parsed, readertest::countingLayout(), 0, 0, index.points, 1200, out,
                                     written, index.coveredPoints.load(), false);
    // A stopped job starts again on a fresh index.
    ASSERT_TRUE(index.prepare(o.index, {0}, kBudget, error)) << error;
    ASSERT_TRUE(job.start(index, error)) << error;
    job.wait();
    EXPECT_TRUE(index.finished.load());
}

TEST(IndexJob, StartRefusesARunningJobAndAnUnpreparedIndex) {
    const LongRecording& r = longRecording();
    Opened o(r.dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index, other;
    std::string error;
    dsp::IndexJob job;
    EXPECT_FALSE(job.start(other, error));
    EXPECT_EQ(error, "索引还没 prepare 好，起不了任务");
    ASSERT_TRUE(index.prepare(o.index, {0}, kBudget, error)) << error;
    ASSERT_TRUE(job.start(index, error, 1)) << error;
    ASSERT_TRUE(other.prepare(o.index, {1}, kBudget, error)) << error;
    EXPECT_FALSE(job.start(other, error));
    EXPECT_EQ(error, "已经有一个建索引的任务在跑");
    job.cancel.store(true);
    job.wait();
    // Ended and joined: the next start is taken, also without a wait in between.
    ASSERT_TRUE(job.start(other, error)) << error;
    ASSERT_TRUE(kvtest::waitUntil([&] { return !job.running.load(); }));
    ASSERT_TRUE(other.prepare(o.index, {2}, kBudget, error)) << error;
    ASSERT_TRUE(job.start(other, error)) << error;
    job.wait();
    EXPECT_TRUE(other.finished.load());
}

TEST(IndexJob, DestroyingARunningJobCancelsAndJoinsIt) {
    const LongRecording& r = longRecording();
    Opened o(r.dir);
    ASSERT_TRUE(o.ok);
    // A loaded machine may let the job finish before the test thread destroys it: try again then.
    bool cancelled = false;
    for (int attempt = 0; attempt < 20 && !cancelled; ++attempt) {
        dsp::AggregateIndex index;
        std::string error;
        ASSERT_TRUE(index.prepare(o.index, {0, 1, 2, 3}, kBudget, error)) << error;
        auto job = std::make_unique<dsp::IndexJob>();
        ASSERT_TRUE(job->start(index, error, 1)) << error;
        ASSERT_TRUE(kvtest::waitUntil([&] { return framesDone(index) > 0; }));
        job.reset();
        // Nothing writes the index any more: it can be cleared at once.
        cancelled = !index.finished.load();
        if (!cancelled) EXPECT_EQ(framesDone(index), 60000u);
        index.clear();
        EXPECT_EQ(index.buckets, 0u);
    }
    EXPECT_TRUE(cancelled);
}

TEST(IndexJob, AReadFailureEndsTheJobWithTheReadersSentence) {
    kvtest::TempDir base("kv-index-job");
    RecordingSettings settings;
    settings.shardBytes = 4400;  // 200 frames a shard
    const std::string dir = record(base.path(), readertest::countingStream(), settings);
    Opened o(dir);
    ASSERT_TRUE(o.ok);
    fs::remove(dir + dsp::shardFileName(3, ".dat"));
    dsp::AggregateIndex index;
    std::string error;
    ASSERT_TRUE(index.prepare(o.index, {0}, kBudget, error)) << error;
    dsp::IndexJob job;
    ASSERT_TRUE(job.start(index, error, 100)) << error;
    job.wait();
    EXPECT_FALSE(job.running.load());
    EXPECT_EQ(job.error, "打开失败：" + dir + "/wave_003.dat");
    EXPECT_FALSE(index.finished.load());
    EXPECT_EQ(framesDone(index), 600u);
    EXPECT_EQ(index.coveredPoints.load(), 1200u);
}

}  // namespace
