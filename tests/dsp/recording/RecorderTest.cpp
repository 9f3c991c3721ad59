/*
 * Runs the recorder against real temporary directories and compares what reaches the disk with the
 * frames fed in. Control goes from configure to start, then onRawFrames passes chunks to a ring
 * that a writer thread empties into shard files and their JSON descriptions, and stop ends the
 * writer before the files are read back. Because the writer runs on its own, tests that need its
 * progress or its death poll stats or the description through waitUntil. Disk errors come from a
 * process-wide fault hook, which has to be cleared before the next test runs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "dsp/recording/JsonFile.h"
#include "dsp/recording/Recorder.h"
#include "platform/FileFaults.h"
#include "tests/support/Frames.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Six sample bytes plus the four bytes a frame carries besides its samples; it has to stay in step
// with the layout set in threeChannels.
constexpr uint32_t kFrameBytes = 10;  // three Int16 channels

// Changes just the fields a small recording needs. Tests that depend on shard size, block size or
// compression set those themselves, and the others run with the recorder's defaults.
dsp::Recorder::Config threeChannels(const std::string& base) {
    dsp::Recorder::Config config;
    config.baseDir = base;
    config.namePrefix = "bench";
    config.layout.analogChannels = 3;
    config.channelNames = {"a", "b", "c"};
    return config;
}

// Hands the bytes over in chunks of whole frames, the last one shorter if the count does not
// divide evenly. Choosing a chunk size that does not divide the shard or block size makes their
// borders fall inside a chunk.
void feed(dsp::Recorder& recorder, const std::vector<uint8_t>& bytes, size_t chunkFrames) {
    const size_t chunk = chunkFrames * kFrameBytes;
    for (size_t at = 0; at < bytes.size(); at += chunk)
        recorder.onRawFrames(bytes.data() + at, uint32_t(std::min(chunk, bytes.size() - at)));
}

bool startOrFail(dsp::Recorder& recorder) {
    // Starts out non-empty so that a successful start has to clear the text, not merely leave it
    // alone.
    std::string error = "stale";
    const bool ok = recorder.start(error);
    // On failure this compares the text with itself and passes, which leaves the report to the
    // next check.
    EXPECT_EQ(error, ok ? "" : error) << error;
    EXPECT_TRUE(ok) << error;
    return ok;
}

using kvtest::waitUntil;

// Clears the hook even when an ASSERT leaves the test early. The tests declare it before the
// recorder, so it is destroyed after it and the hook stays in place until the recorder is gone.
struct HookGuard {
    ~HookGuard() { platform::setFileFaultHook(nullptr); }
};

// Pins the defaults in plain numbers: a ring of 32 MiB, shards of 1 GiB and compression blocks of
// 256 KiB. Changing a default in the recorder has to be repeated here.
TEST(Recorder, StartsIdleWithTheDefaultSettings) {
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    EXPECT_EQ(recorder.ringBytes(), 33554432u);
    const dsp::Recorder::Config& config = recorder.config();
    EXPECT_EQ(config.shardBytes, 1073741824u);
    EXPECT_EQ(config.framePeriodUs, 50.0);
    EXPECT_EQ(config.compressionLevel, 3);
    EXPECT_EQ(config.blockRawBytes, 262144u);
    EXPECT_FALSE(config.compress);
    EXPECT_EQ(config.layout, dsp::FrameLayout{});

    const dsp::Recorder::Stats stats = recorder.stats();
    EXPECT_FALSE(stats.running);
    EXPECT_FALSE(stats.failed);
    EXPECT_EQ(stats.rawBytes, 0u);
    EXPECT_EQ(stats.directory, "");
}

// The configuration is frozen between start and stop, because the running writer works by it.
TEST(Recorder, KeepsItsSettingsWhileRunning) {
    kvtest::TempDir dir("kv-recorder");
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    dsp::Recorder::Config config = threeChannels(dir.path());
    recorder.configure(config);
    EXPECT_EQ(recorder.config().baseDir, dir.path());
    ASSERT_TRUE(startOrFail(recorder));
    EXPECT_TRUE(recorder.stats().running);
    config.baseDir = "/elsewhere";
    recorder.configure(config);  // ignored while running
    EXPECT_EQ(recorder.config().baseDir, dir.path());
    recorder.stop();
    EXPECT_FALSE(recorder.stats().running);
    recorder.stop();  // harmless when not running
}

// Each case spoils one setting of an otherwise valid configuration, so the exact error text shows
// which check refused it.
TEST(Recorder, RefusesToStartWithoutWhatARecordingNeeds) {
    kvtest::TempDir dir("kv-recorder");
    struct Case {
        std::function<void(dsp::Recorder::Config&)> change;
        std::string error;
    };
    // The zero block size is paired with compression, the mode that uses blocks. The last case
    // captures the temporary directory to build a path below a plain file.
    const Case cases[] = {
        {[](auto& c) { c.baseDir.clear(); }, "录波未指定目录"},
        {[](auto& c) { c.layout.oversampleRatio = 0; }, "录波需要有效的帧布局：过采样倍率必须 >= 1"},
        {[](auto& c) { c.layout.analogChannels = 0; },
         "录波需要有效的帧布局：数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据"},
        {[](auto& c) { c.compress = true, c.blockRawBytes = 0; }, "压缩块宽必须大于 0"},
        {[&](auto& c) { c.baseDir = dir / "file/below"; }, "建录波目录失败：Not a directory"},
    };
    // Has to exist before the loop: with a plain file in the way, creating a folder below it fails
    // with "Not a directory".
    std::ofstream(dir / "file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        dsp::Recorder recorder(dsp::kRecorderRingBytes);
        dsp::Recorder::Config config = threeChannels(dir.path());
        c.change(config);
        recorder.configure(config);
        std::string error;
        EXPECT_FALSE(recorder.start(error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(recorder.stats().running);
        recorder.stop();  // harmless when not running
    }
}

TEST(Recorder, RawShardsCutAtTheLimitAndHoldTheStreamByteForByte) {
    struct Case {
        uint64_t shardBytes;
        uint64_t limit;
    };
    // The shard size is cut down to whole frames, at least one.
    for (const Case& c : {Case{200, 200}, Case{205, 200}, Case{3, kFrameBytes}}) {
        // For 205 the limit becomes 200, twenty whole frames; 3 is less than a frame and is raised
        // to 10.
        SCOPED_TRACE(c.shardBytes);
        kvtest::TempDir dir("kv-recorder");
        dsp::Recorder recorder(dsp::kRecorderRingBytes);
        dsp::Recorder::Config config = threeChannels(dir.path());
        config.shardBytes = c.shardBytes;
        recorder.configure(config);
        ASSERT_TRUE(startOrFail(recorder));
        // Two shard limits and one frame: three shards, the last one frame long.
        const std::vector<uint8_t> stream = kvtest::makeFrames(2 * c.limit / kFrameBytes + 1, kFrameBytes);
        // Chunks of 30 bytes do not divide 200, so the first shard ends inside the seventh chunk,
        // which must be split between two files without losing a byte.
        feed(recorder, stream, 3);
        recorder.stop();

        const dsp::Recorder::Stats stats = recorder.stats();
        EXPECT_FALSE(stats.running);
        EXPECT_FALSE(stats.failed);
        EXPECT_EQ(stats.error, "");
        EXPECT_EQ(stats.rawBytes, stream.size());
        EXPECT_EQ(stats.compressedBytes, 0u);
        // The third shard is far from full; stop closes it and it counts like the others.
        EXPECT_EQ(stats.shardsClosed, 3u);
        const kvtest::Recording recording = kvtest::readRecording(stats.directory);
        ASSERT_EQ(recording.shards.size(), 3u);
        EXPECT_EQ(recording.shards[2].rawBytes, kFrameBytes);
        EXPECT_EQ(recording.shards[2].startByte, 2 * c.limit);
        EXPECT_EQ(recording.stream, stream);
        // The file is exactly as long as its raw bytes, so an uncompressed shard has no header or
        // trailer.
        EXPECT_EQ(kvtest::readBytes(stats.directory + "/wave_000.dat").size(), c.limit);
    }
}

// A compressed shard ends only between blocks, so it may exceed its limit. With 40-byte blocks and
// a limit of 100, the total goes 40, 80, 120 and the shard closes at 120. The 380 bytes therefore
// make three shards of 120 and a last one of 20.
TEST(Recorder, CompressedShardsCloseAfterTheBlockThatReachesTheLimit) {
    kvtest::TempDir dir("kv-recorder");
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    dsp::Recorder::Config config = threeChannels(dir.path());
    config.compress = true;
    config.compressionLevel = 1;
    config.blockRawBytes = 45;  // 40 raw bytes per block: four frames
    config.shardBytes = 100;
    recorder.configure(config);
    ASSERT_TRUE(startOrFail(recorder));
    // Nine whole blocks and a half one, which stop writes as the last block.
    const std::vector<uint8_t> stream = kvtest::makeFrames(38, kFrameBytes);
    // Chunks of 70 bytes against blocks of 40 make blocks start and end in the middle of chunks.
    feed(recorder, stream, 7);
    recorder.stop();

    const dsp::Recorder::Stats stats = recorder.stats();
    EXPECT_FALSE(stats.failed) << stats.error;
    EXPECT_EQ(stats.rawBytes, stream.size());
    EXPECT_EQ(stats.shardsClosed, 4u);
    const kvtest::Recording recording = kvtest::readRecording(stats.directory);
    ASSERT_EQ(recording.shards.size(), 4u);
    uint64_t compressed = 0;
    for (size_t i = 0; i < 4; ++i) {
        const kvtest::RecordedShard& shard = recording.shards[i];
        EXPECT_TRUE(shard.compressed);
        EXPECT_EQ(shard.rawBytes, i < 3 ? 120u : 20u) << i;  // three blocks pass the limit of 100
        const json& compression = shard.description.at("录波").at("compression");
        EXPECT_EQ(compression.at("level"), 1);
        // The description gives the block size after cutting to whole frames, not the 45 that was
        // configured.
        EXPECT_EQ(compression.at("block_raw_size"), 40);
        compressed += compression.at("comp_bytes").get<uint64_t>();
    }
    EXPECT_EQ(recording.shards[3].blocks.back().rawSize, 20u);
    // The running total in the stats must equal the sum of what the shard descriptions state.
    EXPECT_EQ(stats.compressedBytes, compressed);
    EXPECT_EQ(recording.stream, stream);
}

// The writer opens its first shard without waiting for a frame, which the test using
// failShardCreation relies on. Stopping without data must still leave neither a data file nor a
// description behind.
TEST(Recorder, StoppedBeforeAnyFrameLeavesAnEmptyDirectory) {
    kvtest::TempDir dir("kv-recorder");
    for (const bool compress : {false, true}) {
        dsp::Recorder recorder(dsp::kRecorderRingBytes);
        dsp::Recorder::Config config = threeChannels(dir.path());
        // Both dots, the slash and the space each become an underscore, giving "___a_b", so the
        // prefix cannot lead out of the base folder.
        config.namePrefix = "../a b";
        config.compress = compress;
        recorder.configure(config);
        ASSERT_TRUE(startOrFail(recorder));
        recorder.stop();
        const dsp::Recorder::Stats stats = recorder.stats();
        EXPECT_EQ(stats.shardsClosed, 0u);
        EXPECT_FALSE(stats.failed);
        EXPECT_TRUE(fs::is_empty(stats.directory));
        const std::string name = fs::path(stats.directory).filename().string();
        // The optional number at the end is there because both rounds share one base folder and
        // may start within the same millisecond.
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(___a_b_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.\d{3}(-\d+)?)")))
            << name;
        EXPECT_EQ(fs::path(stats.directory).parent_path(), dir.path());
    }
}

// The ring takes a chunk whole or not at all, so a drop never leaves part of a frame in the
// stream. Of 13 frames, the first seven (70 bytes) exceed the 64-byte ring and the other six (60
// bytes) fit.
TEST(Recorder, DropsAChunkItCannotTakeWholeAndTakesTheNext) {
    kvtest::TempDir dir("kv-recorder");
    dsp::Recorder recorder(64);
    recorder.configure(threeChannels(dir.path()));
    ASSERT_TRUE(startOrFail(recorder));
    std::string error;
    EXPECT_TRUE(recorder.start(error));  // already running: nothing restarts
    EXPECT_EQ(error, "");
    const std::vector<uint8_t> frames = kvtest::makeFrames(13, kFrameBytes);
    recorder.onRawFrames(frames.data(), 70);  // more than the whole ring
    recorder.onRawFrames(frames.data() + 70, 60);
    recorder.stop();
    const dsp::Recorder::Stats stats = recorder.stats();
    EXPECT_EQ(stats.droppedBytes, 70u);
    EXPECT_EQ(stats.dropEvents, 1u);
    // The recorded stream simply begins with the eighth frame; the gap shows only in the counters
    // and the description.
    EXPECT_EQ(kvtest::readRecording(stats.directory).stream, std::vector<uint8_t>(frames.begin() + 70, frames.end()));
    json description;
    ASSERT_EQ(dsp::JsonFile::read_file(stats.directory + "/wave_000.json", description), 0);
    EXPECT_EQ(description.at("录波").at("dropped_bytes_so_far"), 70);
}

// A description is rewritten while its shard is still growing, so a reader can follow an
// unfinished recording. The stream is just under 17 MiB, which passes the 16 MiB step once, stays
// within one shard and fits the 32 MiB ring even if the writer lags.
TEST(Recorder, TheDescriptionGrowsEvery16MiBAndEndsWithTheLatestTrigger) {
    kvtest::TempDir dir("kv-recorder");
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    dsp::Recorder::Config config = threeChannels(dir.path());
    config.triggerJson = R"({"close_reason": ""})";
    config.extraRootJson = R"({"派生信号": {"version": 1}})";
    recorder.configure(config);
    ASSERT_TRUE(startOrFail(recorder));
    const std::string path = recorder.stats().directory + "/wave_000.json";
    const std::vector<uint8_t> stream = kvtest::makeFrames((17u << 20) / kFrameBytes, kFrameBytes);
    feed(recorder, stream, 4096);
    json description;
    // The file is read while the writer may be replacing it, so the contents are looked at only
    // after a successful read, and polling goes on until the count passes the rewrite step.
    ASSERT_TRUE(waitUntil([&] {
        return dsp::JsonFile::read_file(path, description) == 0 &&
               description.at("录波").at("raw_bytes").get<uint64_t>() >= dsp::kDescriptionRewriteBytes;
    }));
    EXPECT_EQ(description.at("录波").at("trigger"), json({{"close_reason", ""}}));
    // Set after the mid-recording rewrite was seen, so the new text can only come from a later
    // write, the one at close.
    recorder.setTriggerJson(R"({"close_reason": "done"})");
    recorder.stop();
    ASSERT_EQ(dsp::JsonFile::read_file(path, description), 0);
    EXPECT_EQ(description.at("录波").at("raw_bytes"), stream.size());
    EXPECT_EQ(description.at("录波").at("trigger"), json({{"close_reason", "done"}}));
    // The extra JSON is merged at the root, beside the recorder's own section and not inside it.
    EXPECT_EQ(description.at("派生信号"), json({{"version", 1}}));
    // Microseconds since 1970 for late 2023; a value in seconds or milliseconds would fall far
    // below it.
    EXPECT_GT(description.at("录波").at("开始时间_us").get<uint64_t>(), 1700000000000000u);
}

// Reads the wall clock in whole microseconds, the unit of the start time in the description, so
// the two can be compared directly.
uint64_t nowUs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A recording started long before its first frame (the engine's warm-up, or a recording started before
// the acquisition) starts when that frame arrives, unless the time it was read is given.
TEST(Recorder, TheStartTimeIsWhenTheFirstFrameArrivesOrTheTimeItWasRead) {
    kvtest::TempDir dir("kv-recorder");
    const std::vector<uint8_t> frames = kvtest::makeFrames(20, kFrameBytes);
    // Zero stands for "not given" and selects the arrival time of the first chunk.
    for (const uint64_t given : {uint64_t(0), uint64_t(1700000000123456)}) {
        SCOPED_TRACE(given);
        dsp::Recorder recorder(dsp::kRecorderRingBytes);
        dsp::Recorder::Config config = threeChannels(dir.path());
        config.firstFrameTimeUs = given;
        recorder.configure(config);
        ASSERT_TRUE(startOrFail(recorder));
        // Separates start from the first frame: a time taken in start would lie about 100 ms
        // before `before`.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t before = nowUs();
        feed(recorder, frames, 5);
        const uint64_t after = nowUs();
        // Puts the second batch clearly later than `after`, so a time taken from later chunks
        // would fail the upper bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        feed(recorder, frames, 5);
        recorder.stop();
        json description;
        ASSERT_EQ(dsp::JsonFile::read_file(recorder.stats().directory + "/wave_000.json", description), 0);
        const uint64_t start = description.at("录波").at("开始时间_us").get<uint64_t>();
        if (given) {
            EXPECT_EQ(start, given);
        } else {
            EXPECT_GE(start, before);
            EXPECT_LE(start, after);
        }
    }
}

// A hook returns the errno a step shall fail with, or 0 to let it go ahead. This one refuses each
// output file that is created, whatever its path.
int failShardCreation(platform::FileStep step, const std::string&, uint64_t) {
    return step == platform::FileStep::CreateOutput ? ENOSPC : 0;
}

TEST(Recorder, AWriterThatDiedIsJoinedByTheNextStartAndLaterFramesAreIgnored) {
    kvtest::TempDir dir("kv-recorder");
    HookGuard guard;
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    recorder.configure(threeChannels(dir.path()));
    platform::setFileFaultHook(failShardCreation);
    ASSERT_TRUE(startOrFail(recorder));  // the first shard opens on the writer thread
    // No stop has been called, so running turns false only because the writer ended by itself.
    ASSERT_TRUE(waitUntil([&] { return !recorder.stats().running; }));
    dsp::Recorder::Stats stats = recorder.stats();
    EXPECT_TRUE(stats.failed);
    EXPECT_EQ(stats.error, "打开 " + stats.directory + "/wave_000.dat 失败：No space left on device（errno=28）");
    const std::vector<uint8_t> frames = kvtest::makeFrames(4, kFrameBytes);
    recorder.onRawFrames(frames.data(), uint32_t(frames.size()));
    // Frames offered after the writer's death are not counted as drops; that counter is for frames
    // a live recording had no room for.
    EXPECT_EQ(recorder.stats().droppedBytes, 0u);

    // No stop in between: the finished writer must be joined, not overwritten.
    platform::setFileFaultHook(nullptr);
    ASSERT_TRUE(startOrFail(recorder));
    recorder.onRawFrames(frames.data(), uint32_t(frames.size()));
    recorder.stop();
    stats = recorder.stats();
    EXPECT_FALSE(stats.failed);
    EXPECT_EQ(stats.error, "");
    // Holds the frames once, so those offered to the dead writer did not slip into the new
    // recording.
    EXPECT_EQ(kvtest::readRecording(stats.directory).stream, frames);
}

// Fails the second write of the first shard's description: the one at its close.
int failClosingDescription(platform::FileStep step, const std::string& path, uint64_t) {
    static int writes = 0;
    // A description is put in place by a rename, so counting renames to this name counts its
    // writes. The first belongs to the opening of the shard and passes.
    if (step != platform::FileStep::Rename || path.find("/wave_000.json") == std::string::npos) return 0;
    return ++writes == 2 ? EIO : 0;
}

// With a limit of 100 bytes the first shard closes after two chunks of 50, long before a rewrite
// for growth is due, so the second write of its description is the one at close.
TEST(Recorder, AFailedDescriptionAtShardCloseStopsTheRecording) {
    kvtest::TempDir dir("kv-recorder");
    HookGuard guard;
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    dsp::Recorder::Config config = threeChannels(dir.path());
    config.shardBytes = 100;
    recorder.configure(config);
    platform::setFileFaultHook(failClosingDescription);
    ASSERT_TRUE(startOrFail(recorder));
    const std::vector<uint8_t> frames = kvtest::makeFrames(30, kFrameBytes);
    feed(recorder, frames, 5);
    // Waiting before stop shows that the error itself ended the writer.
    ASSERT_TRUE(waitUntil([&] { return !recorder.stats().running; }));
    recorder.stop();
    const dsp::Recorder::Stats stats = recorder.stats();
    EXPECT_TRUE(stats.failed);
    EXPECT_EQ(stats.error, "写 " + stats.directory + "/wave_000.json 失败");
    EXPECT_FALSE(fs::exists(stats.directory + "/wave_001.dat"));  // nothing continues the broken shard
}

// The data file of the first shard takes `g_roomBytes`, then the disk is full.
uint64_t g_roomBytes = 0;
// Counts the accepted bytes and refuses a write that would exceed the room as a whole, without
// counting it. With room for 1000, ten writes of 100 pass, the last filling it exactly, and the
// eleventh gets ENOSPC.
int diskFillsUp(platform::FileStep step, const std::string& path, uint64_t bytes) {
    static uint64_t written = 0;
    // The count is static and outlives a round of the test, so a newly created file has to start
    // it again from zero.
    if (step == platform::FileStep::CreateOutput) written = 0;
    if (step != platform::FileStep::WriteOutput || path.find("/wave_") == std::string::npos) return 0;
    if (written + bytes > g_roomBytes) return ENOSPC;
    written += bytes;
    return 0;
}

// A failed write ends the recording, yet what was written before must stay readable and be a
// prefix of the stream.
TEST(Recorder, AFullDiskStopsTheWriterAndKeepsWhatWasWritten) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        kvtest::TempDir dir("kv-recorder");
        HookGuard guard;
        dsp::Recorder recorder(dsp::kRecorderRingBytes);
        dsp::Recorder::Config config = threeChannels(dir.path());
        config.compress = compress;
        config.blockRawBytes = 400;
        recorder.configure(config);
        // Raw mode has room for exactly ten chunks of 100. Compressed mode needs room for at least
        // one block, since something must be readable, but not for all thirteen blocks of the 5000
        // bytes.
        g_roomBytes = compress ? 600 : 1000;
        platform::setFileFaultHook(diskFillsUp);
        ASSERT_TRUE(startOrFail(recorder));
        const std::vector<uint8_t> frames = kvtest::makeFrames(500, kFrameBytes);
        if (compress) {
            feed(recorder, frames, 10);
        } else {
            // One write per chunk, so that the disk fills up at a chunk's end.
            for (size_t at = 0; at < frames.size() && recorder.stats().running; at += 100) {
                recorder.onRawFrames(frames.data() + at, 100);
                // Waits until the chunk is counted, so the writer cannot join several chunks into
                // one larger write, whose refusal would leave less than 1000 bytes. The refused
                // chunk is never counted, so the wait also ends when the writer stops.
                ASSERT_TRUE(waitUntil([&] {
                    const dsp::Recorder::Stats stats = recorder.stats();
                    return stats.rawBytes == at + 100 || !stats.running;
                }));
            }
        }
        ASSERT_TRUE(waitUntil([&] { return !recorder.stats().running; }));
        recorder.onRawFrames(frames.data(), 100);  // ignored, not dropped
        recorder.stop();
        const dsp::Recorder::Stats stats = recorder.stats();
        EXPECT_TRUE(stats.failed);
        EXPECT_EQ(stats.error, "写盘失败（可能为磁盘空间不足），录波已停止");
        EXPECT_EQ(stats.droppedBytes, 0u);
        // Readable up to the last block that reached the disk.
        const kvtest::Recording recording = kvtest::readRecording(stats.directory);
        ASSERT_GT(recording.stream.size(), 0u);
        if (!compress) {
            EXPECT_EQ(recording.stream.size(), 1000u);
        }
        // rawBytes covers only data that reached the disk, not what was still in the ring or in
        // the refused write.
        EXPECT_EQ(recording.stream.size(), stats.rawBytes);
        // `frames` is the longer of the two, so this checks that the recording is its beginning.
        EXPECT_TRUE(std::equal(recording.stream.begin(), recording.stream.end(), frames.begin()));
    }
}

}  // namespace
