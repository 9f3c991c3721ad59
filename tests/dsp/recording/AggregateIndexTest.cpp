/*
 * Records synthetic streams into a temporary directory, builds an aggregate index over them and
 * compares its answers with extremes scanned directly from the parsed samples. An index is
 * prepared with a recording, channel ids and a memory budget, then filled by repeated pump calls
 * and closed by finish; build runs that whole course in one call with a progress callback. Queries
 * combine base buckets into wider columns and are also asked while the index is still filling.
 * Other tests cover the choice of bucket size, NaN samples, and the empty state that refusal,
 * cancellation or a failed read must leave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "AggregateScan.h"
#include "RecordedStreams.h"
#include "dsp/recording/AggregateIndex.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using readertest::record;
using readertest::RecordingSettings;

using readertest::kDigital;
using readertest::Opened;
constexpr uint64_t kBudget = readertest::kIndexBudget;

dsp::FrameLayout layoutOf(uint32_t analog, uint32_t digitalBits, uint32_t ratio = 1) {
    dsp::FrameLayout layout;
    layout.analogChannels = analog;
    layout.digitalBits = digitalBits;
    layout.oversampleRatio = ratio;
    return layout;
}

// The output gets eight entries more than the requested columns, so its capacity is not what
// limits an answer. The vector keeps its full length; just the first `written` entries belong to
// the answer.
std::vector<dsp::IndexBucket> answer(const dsp::AggregateIndex& index, uint16_t id, uint64_t from, uint64_t to,
                                     uint32_t columns, uint32_t& written) {
    std::vector<dsp::IndexBucket> out(columns + 8);
    written = index.query(id, from, to, columns, out.data(), uint32_t(out.size()));
    return out;
}

TEST(AggregateIndex, TheBudgetRuleSetsTheBaseBucket) {
    struct Case {
        uint64_t points;
        uint32_t channels;
        uint64_t budget;
        uint64_t base;
    };
    // A bucket costs 8 bytes per channel, two floats for the extremes. 100000000 points times 2
    // channels times 8 is 1.6e9 bytes, which needs buckets of at least 24 points to fit 64 MiB,
    // rounded up to the power of two 32. The result does not go below 16, which is also the answer
    // for zero points, channels or budget, and the last case stops at 2^62.
    const Case cases[] = {
        {100000000, 2, 64ull << 20, 32},  // need ceil(1.6e9 / 67108864) = 24
        {2000, 4, kBudget, 16},           // need at most 1
        {0, 4, kBudget, 16},
        {2000, 0, kBudget, 16},
        {2000, 4, 0, 16},
        {1ull << 40, 1, 1 << 20, 1ull << 23},        // need exactly 2^23
        {(1ull << 40) + 1, 1, 1 << 20, 1ull << 24},  // one more point needs the next power of two
        {~0ull, 65535, 1 << 20, 1ull << 62},         // far beyond any accepted base, without overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(dsp::AggregateIndex::suggestBaseBucket(c.points, c.channels, c.budget), c.base);
    }
    dsp::AggregateIndex index;
    // This is a ceiling division, so the requested columns are enough to hold the points: 1001
    // points in 10 columns need 101 each. It works on an index that was never prepared.
    EXPECT_EQ(index.needed_bucket(1000, 10), 100u);
    EXPECT_EQ(index.needed_bucket(1001, 10), 101u);
    EXPECT_EQ(index.needed_bucket(0, 10), 0u);
    EXPECT_EQ(index.needed_bucket(1000, 0), 0u);
}

TEST(AggregateIndex, PrepareRefusesWhatCannotBeIndexed) {
    kvtest::TempDir base("kv-aggregate");
    const dsp::FrameLayout wide = layoutOf(4, 64);
    const std::string dir = record(base.path(), readertest::virtualStream(wide, 100), {}, wide);
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    // A FileIndex that was never opened stands for the case without a recording.
    const dsp::FileIndex closed;
    struct Case {
        const char* what;
        const dsp::FileIndex& recording;
        std::vector<uint16_t> ids;
        uint64_t budget;
        std::string error;
    };
    // The budget of 1048575 is one byte short of 1 MiB and so sits right at the refused edge. Ids
    // are checked in sorted order; the digital flag is the high bit, so 8 is reported before D70
    // although it is listed second.
    const Case cases[] = {
        {"no recording", closed, {0}, kBudget, "还没有打开录波文件，建不了索引"},
        {"no ids", o.index, {}, kBudget, "没有指定要建索引的通道"},
        {"a small budget", o.index, {0}, 1048575, "索引预算小于 1 MB，桶会粗到没有意义"},
        {"an analog channel beyond the recording", o.index, {8}, kBudget, "通道号 8 超出这份录制的通道数 4"},
        {"a digital bit beyond it", o.index, {kDigital | 70}, kBudget, "数字位 D70 超出这份配置的位数 64"},
        // Analog ids sort first.
        {"both", o.index, {kDigital | 70, 8}, kBudget, "通道号 8 超出这份录制的通道数 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dsp::AggregateIndex index;
        std::string error;
        // The same index is prepared successfully first, with D63 as the last valid bit, so the
        // empty state checked below must come from the refusal having cleared it.
        ASSERT_TRUE(index.prepare(o.index, {0, kDigital | 63}, kBudget, error)) << error;
        EXPECT_FALSE(index.prepare(c.recording, c.ids, c.budget, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(index.buckets, 0u);
        EXPECT_EQ(index.points, 0u);
        EXPECT_EQ(index.slot_of(0), dsp::AggregateIndex::kNoSlot);
        uint32_t written = 0;
        answer(index, 0, 0, 100, 10, written);
        EXPECT_EQ(written, 0u);
        // Pump returns 0 both at the end of the data and on misuse; the error text is what tells
        // them apart.
        EXPECT_EQ(index.pump(10, error), 0u);
        EXPECT_EQ(error, "索引没准备好或已经建完了");
    }
}

TEST(AggregateIndex, SlotsFollowTheSortedDistinctIds) {
    kvtest::TempDir base("kv-aggregate");
    const dsp::FrameLayout layout = layoutOf(6, 8);
    const std::string dir = record(base.path(), readertest::virtualStream(layout, 100), {}, layout);
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    // The repeated 5 takes one slot, and the flagged digital id sorts behind the analog ones
    // whatever its position in the request.
    ASSERT_TRUE(index.prepare(o.index, {5, kDigital | 1, 5, 2}, kBudget, error)) << error;
    EXPECT_EQ(index.ids(), (std::vector<uint16_t>{2, 5, kDigital | 1}));
    EXPECT_EQ(index.slot_of(2), 0u);
    EXPECT_EQ(index.slot_of(5), 1u);
    EXPECT_EQ(index.slot_of(kDigital | 1), 2u);
    // Ids that exist in the recording but were not requested (0 and D2) get the same answer as ids
    // beyond its channels (40 and D9).
    for (const uint16_t other : {uint16_t(0), uint16_t(kDigital | 2), uint16_t(40), uint16_t(kDigital | 9)})
        EXPECT_EQ(index.slot_of(other), dsp::AggregateIndex::kNoSlot) << other;
    EXPECT_EQ(index.channelCount, 3u);
    EXPECT_EQ(index.points, 100u);
    EXPECT_EQ(index.baseBucket, 16u);
    // 100 points in buckets of 16 fill six and leave 4 points for a seventh. The memory is two
    // 4-byte floats for 3 channels and 7 buckets, 168 bytes.
    EXPECT_EQ(index.buckets, 7u);
    EXPECT_EQ(index.memoryBytes, 2u * 4 * 3 * 7);
    EXPECT_EQ(index.bytesParsed.load(), 0u);
    EXPECT_FALSE(index.finished.load());
}

TEST(AggregateIndex, AFinishedIndexAnswersWhatABruteForceScanFinds) {
    kvtest::TempDir base("kv-aggregate");
    RecordingSettings settings;
    settings.compress = true;
    const std::string dir = record(base.path(), readertest::countingStream(), settings);
    // The expected values come from the stream in memory, not from the recorded files, so an error
    // in reading back cannot hide on both sides.
    const readertest::ParsedStream parsed(readertest::countingLayout(), readertest::countingStream());
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    std::vector<uint32_t> progress;
    // Returning true lets the build go on; false would cancel it.
    ASSERT_TRUE(index.build(o.index, {3, 0, kDigital | 7, kDigital}, kBudget, error, [&](uint32_t p) {
        progress.push_back(p);
        return true;
    })) << error;
    EXPECT_TRUE(index.finished.load());
    EXPECT_EQ(index.coveredPoints.load(), 2000u);
    EXPECT_EQ(index.permille.load(), 1000u);
    // The count is in raw stream bytes, 1000 frames of 22, even though the recording is
    // compressed.
    EXPECT_EQ(index.bytesParsed.load(), 22000u);
    EXPECT_GE(index.elapsedMs.load(), 0.0);
    EXPECT_EQ(progress.back(), 1000u);
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (const uint16_t id : {uint16_t(0), uint16_t(3), uint16_t(kDigital), uint16_t(kDigital | 7)}) {
        // The counts cover both extremes of width. One column over 2000 points needs 125 base
        // buckets, rounded to 128, so a single column of 2048 holds everything; 2000 columns fall
        // back to the base width of 16 and give 125 columns. A start of 333 is inside a column,
        // which is then answered whole from its own start.
        for (const uint32_t columns : {1u, 7u, 10u, 125u, 1200u, 2000u}) {
            for (const uint64_t from : {0ull, 333ull, 1999ull}) {
                SCOPED_TRACE(testing::Message() << id << " " << columns << " " << from);
                uint32_t written = 0;
                const auto out = answer(index, id, from, 2000, columns, written);
                readertest::expectScannedColumns(index, parsed, readertest::countingLayout(), id, from, 2000, columns,
                                                 out, written, 2000, true);
            }
        }
    }
    uint32_t written = 0;
    answer(index, 1, 0, 2000, 10, written);  // not indexed
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(index.pump(10, error), 0u);
    EXPECT_EQ(error, "索引没准备好或已经建完了");
}

// 500 frames of two points: 1000 time points in base buckets of 16.
TEST(AggregateIndex, ColumnsAreWholePowersOfTwoOfBaseBuckets) {
    kvtest::TempDir base("kv-aggregate");
    const std::vector<uint8_t> stream = readertest::streamSlice(0, 500 * 22);
    const std::string dir = record(base.path(), stream);
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    ASSERT_TRUE(index.build(o.index, {0}, kBudget, error, {})) << error;
    ASSERT_EQ(index.points, 1000u);
    uint32_t written = 0;
    auto out = answer(index, 0, 0, 1000, 10, written);  // per 100, k 7, width 128
    ASSERT_EQ(written, 8u);
    // Seven full columns of 128 end at 896, and the eighth is cut at the last recorded point, so
    // it counts 104 instead of 128.
    EXPECT_EQ(out[0].count, 128u);
    EXPECT_EQ(out[7].start, 896u);
    EXPECT_EQ(out[7].count, 104u);
    // The end only sets the width: narrower columns to the end of the run do not fit into 10.
    answer(index, 0, 0, 500, 10, written);
    // 500 points in 10 columns give 50 each, which is 4 base buckets or a width of 64. The run of
    // 1000 points takes 16 such columns, more than the 10 allowed.
    EXPECT_EQ(written, 0u);
    // Nor into a smaller output.
    out.resize(20);
    // The answer has 8 columns, so room for 7 gives none at all rather than a shortened list.
    EXPECT_EQ(index.query(0, 0, 1000, 10, out.data(), 7), 0u);
    EXPECT_EQ(index.query(0, 0, 1000, 0, out.data(), 20), 0u);
    EXPECT_EQ(index.query(0, 0, 1000, 10, nullptr, 20), 0u);
    // Points run from 0 to 999, so a range starting at 1000 is empty.
    EXPECT_EQ(index.query(0, 1000, 2000, 10, out.data(), 20), 0u);
}

TEST(AggregateIndex, WhileBuildingOnlyWholeColumnsInsideTheCoveredPointsAnswer) {
    kvtest::TempDir base("kv-aggregate");
    const std::string dir = record(base.path(), readertest::countingStream());
    const readertest::ParsedStream parsed(readertest::countingLayout(), readertest::countingStream());
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    ASSERT_TRUE(index.prepare(o.index, {2, kDigital | 3}, kBudget, error)) << error;
    uint64_t steps = 0;
    // Each step takes up to 37 frames, or 74 points, which do not line up with buckets of 16; the
    // loop therefore keeps meeting half-filled buckets.
    while (index.pump(37, error) > 0) {
        ++steps;
        const uint64_t covered = index.coveredPoints.load();
        // While building, just whole buckets count as covered. Of the first 74 points at most 64
        // can be, and the remaining 10 must wait for the next step.
        EXPECT_EQ(covered % 16, 0u);
        EXPECT_LE(covered, index.bytesParsed.load() / 22 * 2);
        for (const uint16_t id : {uint16_t(2), uint16_t(kDigital | 3)}) {
            for (const uint32_t columns : {3u, 50u, 1200u}) {
                SCOPED_TRACE(testing::Message() << steps << " " << id << " " << columns);
                uint32_t written = 0;
                const auto out = answer(index, id, 0, 2000, columns, written);
                // The scan is told that the index is unfinished, so it rounds the last column
                // down: with 64 points covered and 3 columns requested, the width is 32 and two
                // columns are expected.
                readertest::expectScannedColumns(index, parsed, readertest::countingLayout(), id, 0, 2000, columns, out,
                                                 written, covered, false);
            }
        }
    }
    // An empty error after the loop shows that pump returned 0 because the data ran out, not
    // because a step failed.
    EXPECT_EQ(error, "");
    EXPECT_EQ(steps, 28u);  // ceil(1000 / 37)
    EXPECT_EQ(index.coveredPoints.load(), 2000u / 16 * 16);
    // 2000 is a multiple of 16, so every bucket is already full here, yet the index stays
    // unfinished until finish is called.
    EXPECT_FALSE(index.finished.load());
    EXPECT_EQ(index.pump(0, error), 0u);
    EXPECT_EQ(error, "");
    index.finish();
    EXPECT_TRUE(index.finished.load());
    EXPECT_EQ(index.coveredPoints.load(), 2000u);
    uint32_t written = 0;
    const auto out = answer(index, 2, 0, 2000, 2000, written);
    readertest::expectScannedColumns(index, parsed, readertest::countingLayout(), 2, 0, 2000, 2000, out, written, 2000,
                                     true);
}

// One Float32 channel: a bucket of NaN only has no extremes; NaN beside numbers changes nothing.
TEST(AggregateIndex, NaNSamplesLeaveTheExtremesAlone) {
    dsp::FrameLayout layout = layoutOf(1, 0);
    layout.sampleType = dsp::SampleType::Float32;
    std::vector<uint8_t> stream;
    for (int f = 0; f < 64; ++f) {
        float v = float(f % 5) - 2.0f;
        // Frames 16 to 31 make bucket 1 entirely NaN. Frames 40 and 47 are single gaps in bucket
        // 2, the latter at its very last point.
        if ((f >= 16 && f < 32) || f == 40 || f == 47) v = std::numeric_limits<float>::quiet_NaN();
        // A frame is a 4-byte header followed by the 4 bytes of the float, one time point each, so
        // 64 frames give exactly four buckets.
        for (int i = 0; i < 4; ++i) stream.push_back(0x5A);
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        stream.insert(stream.end(), bytes, bytes + 4);
    }
    kvtest::TempDir base("kv-aggregate");
    const std::string dir = record(base.path(), stream, {}, layout);
    const readertest::ParsedStream parsed(layout, stream);
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    ASSERT_TRUE(index.build(o.index, {0}, kBudget, error, {})) << error;
    uint32_t written = 0;
    const auto out = answer(index, 0, 0, 64, 4, written);
    ASSERT_EQ(written, 4u);
    // A bucket without numbers is marked invalid and reports 0 for both extremes, so a reader has
    // to look at the flag before using them.
    EXPECT_FALSE(out[1].valid);
    EXPECT_EQ(out[1].min, 0.0f);
    EXPECT_EQ(out[1].max, 0.0f);
    EXPECT_TRUE(out[2].valid);
    // Frame 40 would have been a -2, but 35 and 45 still supply it, and 34, 39 and 44 supply the
    // 2.
    EXPECT_EQ(out[2].min, -2.0f);
    EXPECT_EQ(out[2].max, 2.0f);
    // One and two columns merge the NaN bucket with its neighbours, whose numbers alone then
    // decide the extremes.
    for (const uint32_t columns : {1u, 2u, 4u}) {
        const auto scanned = answer(index, 0, 0, 64, columns, written);
        readertest::expectScannedColumns(index, parsed, layout, 0, 0, 64, columns, scanned, written, 64, true);
    }
}

TEST(AggregateIndex, ACancelledOrFailedBuildLeavesTheIndexEmpty) {
    kvtest::TempDir base("kv-aggregate");
    const std::string dir = record(base.path(), readertest::countingStream());
    const Opened o(dir);
    ASSERT_TRUE(o.ok);
    dsp::AggregateIndex index;
    std::string error;
    int calls = 0;
    // The callback counts itself to 1 and then tests 1 < 1, so it refuses on its first call and
    // must not be called again.
    EXPECT_FALSE(index.build(o.index, {0}, kBudget, error, [&](uint32_t) { return ++calls < 1; }));
    EXPECT_EQ(error, "建索引被取消");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(index.buckets, 0u);

    // The data file is removed after the recording was opened, so the failure arises inside build,
    // when it opens the shard to read it.
    fs::remove(dir + dsp::shardFileName(0, ".dat"));
    EXPECT_FALSE(index.build(o.index, {0}, kBudget, error, {}));
    EXPECT_EQ(error, "打开失败：" + dir + "/wave_000.dat");
    EXPECT_EQ(index.buckets, 0u);
    EXPECT_FALSE(index.finished.load());
}

}  // namespace
