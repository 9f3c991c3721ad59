#include <gtest/gtest.h>

#include "dsp/recording/Recorder.h"

namespace {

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

TEST(Recorder, KeepsItsSettingsAndRefusesToStartUntilRecordingIsAvailable) {
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    dsp::Recorder::Config config;
    config.baseDir = "/tmp/run";
    config.namePrefix = "bench";
    recorder.configure(config);
    EXPECT_EQ(recorder.config().baseDir, "/tmp/run");

    std::string error;
    EXPECT_FALSE(recorder.start(error));
    EXPECT_EQ(error, "录波功能尚未提供：这一版本还不能把数据写入磁盘");
    EXPECT_FALSE(recorder.stats().running);
    recorder.stop();  // harmless when not running
}

}  // namespace
