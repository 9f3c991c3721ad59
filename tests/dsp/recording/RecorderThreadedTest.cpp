#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/recording/Recorder.h"
#include "tests/support/Frames.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint32_t kFrameBytes = 10;  // three Int16 channels

dsp::Recorder::Config threeChannels(const std::string& base, bool compress) {
    dsp::Recorder::Config config;
    config.baseDir = base;
    config.layout.analogChannels = 3;
    config.compress = compress;
    config.blockRawBytes = 1000;
    config.shardBytes = 20000;
    return config;
}

// A ring whose size is no multiple of the frame size: the writer keeps meeting frames split by the ring's
// end, often while the producer is still copying their second piece.
TEST(RecorderThreaded, FramesSplitByTheRingsEndAreWrittenWhole) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        kvtest::TempDir dir("kv-recorder");
        dsp::Recorder recorder(65536);
        dsp::Recorder::Config config = threeChannels(dir.path(), compress);
        config.layout.analogChannels = 15000;  // frames of 30004 bytes, taking long to copy
        config.blockRawBytes = 100000;         // three frames, more than the ring: every block is put together
        config.shardBytes = 600000;            // a new shard every 20 frames (21 when compressed)
        recorder.configure(config);
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
        const std::vector<uint8_t> frames = kvtest::makeFrames(300, 30004);
        // Each frame is offered until the ring takes it, so the writer always has work near the ring's end.
        for (size_t at = 0; at < frames.size() && !recorder.stats().failed;) {
            const uint64_t droppedBefore = recorder.stats().droppedBytes;
            recorder.onRawFrames(frames.data() + at, 30004);
            if (recorder.stats().droppedBytes == droppedBefore) at += 30004;
        }
        recorder.stop();
        const dsp::Recorder::Stats stats = recorder.stats();
        ASSERT_FALSE(stats.failed) << stats.error;
        EXPECT_EQ(stats.rawBytes, frames.size());
        EXPECT_EQ(kvtest::readRecording(stats.directory).stream, frames);
    }
}

TEST(RecorderThreaded, StatsWhileTheWriterRunsAcrossStartAndStop) {
    kvtest::TempDir dir("kv-recorder");
    dsp::Recorder recorder(1 << 20);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        uint64_t seen = 0;
        while (!done.load()) {
            const dsp::Recorder::Stats stats = recorder.stats();
            seen += stats.rawBytes + stats.directory.size() + stats.error.size() + stats.shardIndex;
        }
        EXPECT_GT(seen, 0u);
    });
    const std::vector<uint8_t> frames = kvtest::makeFrames(5000, kFrameBytes);
    for (int cycle = 0; cycle < 12; ++cycle) {
        SCOPED_TRACE(cycle);
        recorder.configure(threeChannels(dir.path(), cycle % 2 == 1));
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
        for (size_t at = 0; at < frames.size(); at += 500) recorder.onRawFrames(frames.data() + at, 500);
        recorder.setTriggerJson("{\"cycle\": " + std::to_string(cycle) + "}");
        recorder.stop();
        const dsp::Recorder::Stats stats = recorder.stats();
        EXPECT_FALSE(stats.failed) << stats.error;
        EXPECT_EQ(stats.rawBytes + stats.droppedBytes, frames.size());
        EXPECT_EQ(stats.shardsClosed, (stats.rawBytes + 19999) / 20000);
    }
    done.store(true);
    reader.join();
}

}  // namespace
