/*
 * Checks the JSON that dsp::shardDescription builds to describe one data file of a recording. One
 * test fixes the complete text for a compressed shard, down to key order and indentation; the
 * other takes an uncompressed shard with most fields at their defaults and looks at single keys.
 * Both start from the same small configuration, change what they need, and pass it on with a
 * ShardProgress, a trigger value and extra root members.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <nlohmann/json.hpp>

#include "dsp/core/JsonText.h"
#include "dsp/recording/ShardDescription.h"

namespace {

using nlohmann::json;

dsp::Recorder::Config twoChannelsAndEightBits() {
    dsp::Recorder::Config config;
    config.layout.analogChannels = 2;
    config.layout.digitalBits = 8;
    config.layout.oversampleRatio = 2;  // frames of 4 + 2 × (1 + 2 × 2) = 14 bytes
    config.framePeriodUs = 100.0;
    config.sessionStartTimePoint = 1000;
    config.channelNames = {"U1", "电流"};
    // One name for eight bits: the list is expected back as given, without padding for the unnamed
    // bits.
    config.digitalChannelNames = {"D0"};
    return config;
}

std::string indented(const json& value) {
    std::string text, error;
    EXPECT_TRUE(dsp::dumpJson(value, 4, text, error)) << error;
    return text;
}

TEST(ShardDescription, ACompressedShardInFull) {
    dsp::Recorder::Config config = twoChannelsAndEightBits();
    config.compress = true;
    config.compressionLevel = 5;
    const std::vector<dsp::RawBlock> blocks = {{0, 0, 28, 40}};
    dsp::ShardProgress shard;
    shard.shardIndex = 3;
    // 28 raw bytes at 14 a frame are 2 frames, and start byte 140 puts the first of them at frame
    // 10. At two sample points a frame that is 20 points after the session start of 1000, hence
    // the expected time axis offset of 1020.
    shard.rawBytes = 28;
    shard.startByte = 140;
    shard.droppedBytes = 7;
    shard.startTimeUs = 1700000000000000;
    shard.blockRawSize = 28;
    shard.compBytes = 40;
    // The shard keeps a pointer to the list, so `blocks` must live until the description has been
    // built.
    shard.blocks = &blocks;
    // A member of the extra text named like the record never replaces it.
    const json extra = {{"画布布局", {{"a", 1}}}, {"录波", "bogus"}, {"extra", {1}}};
    // nlohmann::json sorts object keys by their bytes, so ASCII keys come before the Chinese ones
    // whatever the order of insertion. The zstd version is asked of the linked library, so a
    // library update does not break the text.
    const std::string expected = std::string(R"({
    "extra": [
        1
    ],
    "录波": {
        "channel_names": [
            "U1",
            "电流"
        ],
        "compression": {
            "algo": "zstd",
            "block_raw_size": 28,
            "blocks": [
                {
                    "comp_off": 0,
                    "comp_size": 40,
                    "raw_off": 0,
                    "raw_size": 28
                }
            ],
            "comp_bytes": 40,
            "level": 5,
            "zstd_version": ")") +
                                 ZSTD_versionString() + R"("
        },
        "digital_channel_names": [
            "D0"
        ],
        "dropped_bytes_so_far": 7,
        "frame_layout": {
            "analog_channel_num": 2,
            "analog_type": "Int16",
            "big_endian": false,
            "digital_channel_num": 8,
            "frame_header": 1515870810,
            "frame_period_us": 100.0,
            "frame_size_bytes": 14,
            "msb_first": false,
            "oversample_order": "TimeMajor",
            "oversample_ratio": 2
        },
        "raw_bytes": 28,
        "session_start_time_point": 1000,
        "time_axis_start_offset": 1020,
        "trigger": {
            "版本": 2
        },
        "分片序号": 3,
        "帧数": 2,
        "开始时间_us": 1700000000000000,
        "数据文件": "wave_003.dat",
        "版本": 2,
        "程序版本": ")" + KV_PROGRAM_VERSION +
                                 R"(",
        "起始全局字节": 140,
        "起始帧序号": 10
    },
    "画布布局": {
        "a": 1
    }
})";
    EXPECT_EQ(indented(dsp::shardDescription(config, shard, json{{"版本", 2}}, extra)), expected);
}

TEST(ShardDescription, ARawShardWithoutStartTimeOrTrigger) {
    dsp::Recorder::Config config = twoChannelsAndEightBits();
    config.layout.interleaved = false;
    config.layout.sampleType = dsp::SampleType::Float32;
    config.layout.bigEndian = true;
    dsp::ShardProgress shard;
    // Three digits are the least width of the file number, not a limit: index 3 gives
    // wave_003.dat, index 1000 gives wave_1000.dat.
    shard.shardIndex = 1000;
    // A trigger that is no object (null, text, array) is written as null, and an extra value that
    // is no object adds nothing to the root.
    for (const json& trigger : {json(), json("text"), json::array({1})}) {
        const json root = dsp::shardDescription(config, shard, trigger, json("not an object"));
        ASSERT_EQ(root.size(), 1u);
        const json& record = root.at("录波");
        EXPECT_FALSE(record.contains("开始时间_us"));
        EXPECT_TRUE(record.at("trigger").is_null());
        EXPECT_EQ(record.at("compression"), json({{"algo", "none"}}));
        EXPECT_EQ(record.at("数据文件"), "wave_1000.dat");
        EXPECT_EQ(record.at("frame_layout").at("oversample_order"), "ChannelMajor");
        EXPECT_EQ(record.at("frame_layout").at("analog_type"), "Float32");
        EXPECT_EQ(record.at("frame_layout").at("big_endian"), true);
        EXPECT_EQ(record.at("frame_layout").at("frame_size_bytes"), 4 + 2 * (1 + 2 * 4));
        EXPECT_EQ(record.at("time_axis_start_offset"), 1000);
    }
}

}  // namespace
