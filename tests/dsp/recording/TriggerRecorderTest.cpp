#include <gtest/gtest.h>

#include "dsp/recording/TriggerRecorder.h"

namespace {

TEST(TriggerRecorder, DefaultsOfItsRecords) {
    const dsp::TriggerRecorder::Config config;
    EXPECT_EQ(config.maxHitsPerEpisode, 10u);
    EXPECT_EQ(config.preMs, 500.0);
    EXPECT_EQ(config.postMs, 2000.0);
    EXPECT_EQ(config.report.name, "trigger_report");
    EXPECT_EQ(config.shardBytes, 1073741824u);
    EXPECT_EQ(config.compressionLevel, 3);
    EXPECT_EQ(config.blockRawBytes, 262144u);
    EXPECT_EQ(config.ringBytes, 33554432u);
    EXPECT_EQ(config.maxBatchFrames, 256u);
    EXPECT_TRUE(config.recordData);

    const dsp::TriggerReportConfig report;
    EXPECT_FALSE(report.enabled || report.staticEnabled || report.interactiveEnabled || report.perHitDetail);
    EXPECT_EQ(report.note, "");
    EXPECT_EQ(report.detailMs, 0.0);
    EXPECT_TRUE(report.groups.empty());
}

TEST(TriggerRecorder, AssigningReportSettingsCopiesTheGroups) {
    dsp::TriggerReportConfig source;
    source.groups.resize(3);
    source.groups[1].channels = {4, 5};
    dsp::TriggerReportConfig target;
    target.groups.resize(5);
    target = source;
    ASSERT_EQ(target.groups.size(), 3u);
    source.groups[1].channels.push_back(6);
    EXPECT_EQ(target.groups[1].channels, (std::vector<uint16_t>{4, 5}));
}

TEST(TriggerRecorder, RefusesToArmUntilTriggerRecordingIsAvailable) {
    dsp::TriggerRecorder recorder;
    int calls = 0;
    recorder.setReportCallback([&calls](const std::string&, const dsp::TriggerReportConfig&,
                                        std::shared_ptr<const dsp::TriggerEpisodeSnapshot>) { ++calls; });
    EXPECT_TRUE(bool(recorder.reportCallback()));

    std::string error;
    EXPECT_FALSE(recorder.arm(dsp::TriggerRecorder::Config{}, error));
    EXPECT_EQ(error, "触发录波功能尚未提供：这一版本还不能启用触发记录");
    const dsp::TriggerRecorder::Stats stats = recorder.stats();
    EXPECT_FALSE(stats.armed);
    EXPECT_FALSE(stats.failed);
    EXPECT_EQ(stats.episodes, 0u);
    recorder.newStreamSession();
    recorder.disarm();
    EXPECT_EQ(calls, 0);
}

}  // namespace
