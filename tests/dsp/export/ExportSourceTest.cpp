/*
 * Checks what is known of a recording before it is exported: its description, the expected size of
 * an export and the start time of a span. The inspection tests work on recordings on disk and hold
 * the result against a FileIndex opened on the same path. The estimate test fills an ExportSource
 * by hand, since the estimate needs only its fields. The start time test is arithmetic on plain
 * numbers.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "dsp/export/ExportSource.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/RecordingDir.h"

namespace {

using namespace exporttest;
using dsp::SampleType;

TEST(ExportSource, DescribesEveryRunOfTheWholeRecording) {
    kvtest::TempDir base("kv-export");
    readertest::RecordingSettings settings;
    settings.compress = true;
    settings.channelNames = {"", "ub"};
    const std::string dir = readertest::record(base.path(), readertest::countingStream(), settings);
    // Five shards; without shards 1 and 3: three runs.
    for (const uint32_t shard : {1u, 3u}) {
        // The description and the data go together, so the shard is missing as a whole and leaves
        // a gap that splits the runs.
        fs::remove(dir + dsp::shardFileName(shard, ".json"));
        fs::remove(dir + dsp::shardFileName(shard, ".dat"));
    }
    // The reader's own view of the recording, opened from the same shard, serves as the reference
    // for the start time, the warnings and the runs.
    dsp::FileIndex index;
    std::string error;
    const std::string shard2 = dir + dsp::shardFileName(2, ".json");
    ASSERT_TRUE(index.open(shard2, dsp::FileIndex::WholeDirectory, error)) << error;

    dsp::ExportSource source;
    // A leftover that must be overwritten: the notes are compared with the index's warnings below.
    source.notes = "stale";
    // A shard description inside the recording describes the whole of it, not that shard.
    ASSERT_TRUE(dsp::inspectExportSource(shard2, source)) << source.error;
    EXPECT_TRUE(source.ok);
    EXPECT_EQ(source.error, "");
    EXPECT_EQ(source.directory, dir);
    EXPECT_EQ(source.layout, readertest::countingLayout());
    EXPECT_EQ(source.framePeriodUs, 100.0);
    // 1e6 / 100 µs is 10000 frames a second; the sample rate is twice that, for two samples in
    // each frame.
    EXPECT_EQ(source.frameRate, 10000.0);
    EXPECT_EQ(source.sampleRate, 20000.0);
    // Only two names were recorded, but the list is filled up with empty ones to the four analog
    // channels, so it can be indexed by channel.
    EXPECT_EQ(source.analogNames, (std::vector<std::string>{"", "ub", "", ""}));
    EXPECT_EQ(source.digitalNames, (std::vector<std::string>{"run"}));
    EXPECT_TRUE(source.compressed);
    EXPECT_EQ(source.compression, "zstd");
    EXPECT_EQ(source.compressionLevel, 3);
    EXPECT_EQ(source.droppedBytes, 0u);
    EXPECT_EQ(source.startTimeUs, index.startTimeUs);
    EXPECT_EQ(source.sessionStartPoint, 1000u);
    EXPECT_EQ(source.notes, index.warnings);
    // Has to stop the test on a mismatch, because the loop indexes the runs without a check.
    ASSERT_EQ(source.runs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const dsp::RecordRun& run = index.runs[i];
        EXPECT_EQ(source.runs[i].firstShard, run.firstIndex);
        EXPECT_EQ(source.runs[i].lastShard, run.lastIndex);
        EXPECT_EQ(source.runs[i].frames, run.frames);
        EXPECT_EQ(source.runs[i].startPoint, run.timeAxisStart);
        EXPECT_DOUBLE_EQ(source.runs[i].seconds, double(run.frames) * 100 / 1e6);
    }
    // Fixed numbers beside the comparison with the index: the runs are shards 0, 2 and 4, each
    // alone.
    EXPECT_EQ(source.runs[1].firstShard, 2u);
    EXPECT_EQ(source.runs[2].lastShard, 4u);
}

// Uses one ExportSource for a good recording and then for a missing one, so whatever the second
// call failed to reset would show.
TEST(ExportSource, AFailedInspectionKeepsNothingOfTheLastRecording) {
    kvtest::TempDir base("kv-export");
    const dsp::FrameLayout layout = layoutOf(2, 8, SampleType::Int16);
    const std::string dir = handShard(base / "rec", layout, randomFrames(layout, 10));
    dsp::ExportSource source;
    ASSERT_TRUE(dsp::inspectExportSource(dir, source)) << source.error;
    EXPECT_EQ(source.startTimeUs, 0u);  // the description has no start time
    EXPECT_FALSE(source.compressed);
    EXPECT_EQ(source.compression, "none");

    // Opening the missing path directly yields the reader's error text, which the inspection must
    // pass on unchanged.
    dsp::FileIndex index;
    std::string readerSentence;
    ASSERT_FALSE(index.open(base / "nothing", dsp::FileIndex::WholeDirectory, readerSentence));
    EXPECT_FALSE(dsp::inspectExportSource(base / "nothing", source));
    EXPECT_FALSE(source.ok);
    EXPECT_EQ(source.error, readerSentence);
    EXPECT_EQ(source.directory, "");
    EXPECT_TRUE(source.runs.empty());
    EXPECT_EQ(source.layout, dsp::FrameLayout());
}

TEST(ExportSource, EstimatesRowsAndBytesWithoutReadingAFile) {
    dsp::ExportSource source;
    source.ok = true;
    source.layout = layoutOf(3, 24, SampleType::Int16, 4);  // 4 + 4 × (3 + 6) = 40 bytes a frame
    // Run 0 has 100 frames and run 1 has 10, that is 400 and 40 samples at ratio 4.
    source.runs = {{0, 0, 100, 0, 1.0}, {1, 1, 10, 0, 0.1}};
    struct Case {
        const char* what;
        std::function<void(dsp::ExportRequest&)> change;
        dsp::ExportEstimate estimate;
    };
    // 17 bits fill one 16-bit word and start a second, so the COMTRADE estimate must count 2 × 2
    // bytes a row.
    const auto d17 = [] {
        std::vector<uint8_t> flags(24, 0);
        std::fill(flags.begin(), flags.begin() + 17, 1);
        return flags;
    };
    // Expected values are rows, then bytes. Raw gives four rows and 40 bytes a frame plus 1024:
    // from frame 98 a count of 50 is cut to 2 frames, so 8 rows and 80 + 1024 = 1104 bytes. A span
    // without frames gives 0 bytes, without even the fixed part.
    const Case cases[] = {
        {"raw, the whole run", [](dsp::ExportRequest&) {}, {400, 100 * 40 + 1024}},
        {"raw counts every channel",
         [](dsp::ExportRequest& r) {
             // Raw ignores the channel flags, so the size stays that of whole frames.
             r.channels.analog = {0, 0, 0};
         },
         {400, 5024}},
        {"the rest of the run from the begin frame", [](dsp::ExportRequest& r) { r.beginFrame = 90; }, {40, 1424}},
        {"a count within the run", [](dsp::ExportRequest& r) { r.frameCount = 5; }, {20, 1224}},
        {"a count beyond it", [](dsp::ExportRequest& r) { r.beginFrame = 98, r.frameCount = 50; }, {8, 1104}},
        {"begin at the end", [](dsp::ExportRequest& r) { r.beginFrame = 100; }, {0, 0}},
        {"begin beyond the end", [](dsp::ExportRequest& r) { r.beginFrame = 101; }, {0, 0}},
        {"no such run", [](dsp::ExportRequest& r) { r.run = 2; }, {0, 0}},
        {"CSV, ratio 4, decimation 3, short flags count as all",
         [](dsp::ExportRequest& r) {
             // One flag for three channels has the wrong length and selects all three. The stride
             // runs over the whole span and rounds up: 40 samples / 3 gives 14 rows, where
             // rounding within each frame would give 20.
             r.run = 1, r.format = dsp::kExportCsv, r.decimation = 3, r.channels.analog = {1};
         },
         {14, 2 * 14 * (5 * 3 + 24 + 12) + 256}},
        {"CSV, all-zero flags of the right length",
         [](dsp::ExportRequest& r) {
             // A decimation of 0 acts like 1 and keeps all 40 rows. Three zeros have the right
             // length, so the analog part drops out of the row size.
             r.run = 1, r.format = dsp::kExportCsv, r.decimation = 0, r.channels.analog = {0, 0, 0};
         },
         {40, 2 * 40 * (24 + 12) + 256}},
        {"COMTRADE, 17 bits in two words",
         [&](dsp::ExportRequest& r) { r.run = 1, r.format = dsp::kExportComtrade, r.channels.digital = d17(); },
         {40, 40 * (3 * 2 + 2 * 2 + 8) + 512}},
        {"an unknown format", [](dsp::ExportRequest& r) { r.format = 3; }, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new request for each case, so a change made by one does not reach the next.
        dsp::ExportRequest request;
        c.change(request);
        const dsp::ExportEstimate estimate = dsp::estimateExport(source, request);
        EXPECT_EQ(estimate.rows, c.estimate.rows);
        EXPECT_EQ(estimate.bytes, c.estimate.bytes);
    }
    // The runs are still filled in; the cleared flag alone must bring the estimate to 0.
    source.ok = false;
    EXPECT_EQ(dsp::estimateExport(source, dsp::ExportRequest()).rows, 0u);
}

// The distance between the two points is divided by the rate: 1000 points at 4000 a second are
// 250000 µs. It is signed, so a span that begins 1000 points before the session's first one starts
// 250000 µs earlier instead of wrapping around. An unknown start time or a rate of 0 gives 0,
// which also avoids a division by zero.
TEST(ExportSource, TheSpansStartTimeCountsFromTheSessionsFirstPoint) {
    EXPECT_EQ(dsp::exportSpanStartUs(1000000, 5000, 5000, 4000), 1000000u);
    EXPECT_EQ(dsp::exportSpanStartUs(1000000, 5000, 6000, 4000), 1250000u);
    EXPECT_EQ(dsp::exportSpanStartUs(1000000, 5000, 4000, 4000), 750000u);
    EXPECT_EQ(dsp::exportSpanStartUs(0, 0, 6000, 4000), 0u);     // no start time
    EXPECT_EQ(dsp::exportSpanStartUs(1000000, 0, 6000, 0), 0u);  // no rate
}

}  // namespace
