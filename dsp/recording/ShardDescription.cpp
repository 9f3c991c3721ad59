/*
 * Builds the JSON that describes one shard of a recording, without touching any file itself. The
 * entry point takes the recorder's configuration and the shard's progress, turns byte counts into
 * frame counts, and nests two smaller records: one for the frame layout, one for the compression
 * blocks. The result is one object in which the caller's own members sit beside the record.
 * Nothing is kept between calls, so a description can be built again whenever the progress has
 * moved on.
 */
#include "dsp/recording/ShardDescription.h"

#include <zstd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace dsp {

namespace {

constexpr unsigned kFormatVersion = 2;
constexpr const char kRecordKey[] = "录波";

nlohmann::json frameLayoutRecord(const Recorder::Config& config, uint64_t frameBytes) {
    const FrameLayout& layout = config.layout;
    return {
        {"frame_header", layout.syncWord},
        {"digital_channel_num", layout.digitalBits},
        {"analog_channel_num", layout.analogChannels},
        {"analog_type", sampleTypeName(layout.sampleType)},
        {"big_endian", layout.bigEndian},
        {"msb_first", layout.msbFirst},
        {"oversample_ratio", layout.oversampleRatio},
        {"oversample_order", layout.interleaved ? "TimeMajor" : "ChannelMajor"},
        {"frame_size_bytes", frameBytes},
        {"frame_period_us", config.framePeriodUs},
    };
}

// An uncompressed shard gets the algorithm name alone. A compressed one also lists its blocks,
// each with its offset and size in both the raw stream and the data file, so that a single block
// can be found without unpacking those before it.
nlohmann::json compressionRecord(const Recorder::Config& config, const ShardProgress& shard) {
    if (!config.compress) return {{"algo", "none"}};
    nlohmann::json blocks = nlohmann::json::array();
    // A null block list is written as an empty array, so the "blocks" key is present for every
    // compressed shard.
    if (shard.blocks) {
        for (const RawBlock& block : *shard.blocks)
            blocks.push_back({{"raw_off", block.rawOff},
                              {"comp_off", block.compOff},
                              {"raw_size", block.rawSize},
                              {"comp_size", block.compSize}});
    }
    return {
        {"algo", "zstd"},
        {"level", config.compressionLevel},
        {"zstd_version", ZSTD_versionString()},
        {"block_raw_size", shard.blockRawSize},
        {"comp_bytes", shard.compBytes},
        {"blocks", std::move(blocks)},
    };
}

}  // namespace

nlohmann::json shardDescription(const Recorder::Config& config, const ShardProgress& shard,
                                const nlohmann::json& trigger, const nlohmann::json& extraRoot) {
    const uint64_t frameBytes = config.layout.frameBytes();
    // A frame size of zero gives frame 0 instead of a division by zero; the frame count below is
    // guarded the same way. The time axis then counts sample points, not frames: startByte 1000000
    // with 500-byte frames is frame 2000, and with 4 samples per frame and a session start of 100
    // the offset is 8100.
    const uint64_t startFrame = frameBytes ? shard.startByte / frameBytes : 0;
    char dataFile[32];
    // Three digits are a minimum, not a limit: shard 7 gives "wave_007.dat" and shard 1000 gives
    // "wave_1000.dat".
    std::snprintf(dataFile, sizeof dataFile, "wave_%03u.dat", shard.shardIndex);

    nlohmann::json record = {
        {"版本", kFormatVersion},
        {"程序版本", KV_PROGRAM_VERSION},
        {"分片序号", shard.shardIndex},
        {"数据文件", dataFile},
        {"raw_bytes", shard.rawBytes},
        {"帧数", frameBytes ? shard.rawBytes / frameBytes : 0},
        {"起始全局字节", shard.startByte},
        {"起始帧序号", startFrame},
        {"time_axis_start_offset", uint64_t(config.layout.oversampleRatio) * startFrame + config.sessionStartTimePoint},
        {"session_start_time_point", config.sessionStartTimePoint},
        {"dropped_bytes_so_far", shard.droppedBytes},
        {"frame_layout", frameLayoutRecord(config, frameBytes)},
        {"channel_names", config.channelNames},
        {"digital_channel_names", config.digitalChannelNames},
        {"compression", compressionRecord(config, shard)},
        {"trigger", trigger.is_object() ? trigger : nlohmann::json()},
    };
    if (shard.startTimeUs != 0) record["开始时间_us"] = shard.startTimeUs;

    nlohmann::json root = nlohmann::json::object();
    root[kRecordKey] = std::move(record);
    if (extraRoot.is_object()) {
        for (auto it = extraRoot.begin(); it != extraRoot.end(); ++it)
            if (it.key() != kRecordKey) root[it.key()] = *it;
    }
    return root;
}

}  // namespace dsp
