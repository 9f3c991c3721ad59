// Reading one shard description: everything that places frames is required and checked, optional
// information is taken when it is present and well typed.
#include <zstd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/JsonFile.h"
#include "dsp/recording/RecordingDir.h"

namespace dsp {

namespace {

using korvessan::trFmt;
using korvessan::trText;
using nlohmann::json;

// Compared for equality: older and newer versions are both refused.
constexpr uint32_t kFormatVersion = 2;
// An upper limit, unlike kFormatVersion: lower versions are read too, and a trigger without a
// version counts as 0.
constexpr uint32_t kReadableTriggerVersion = 2;
// Below 2^64 (about 1.845e19), so a floating-point number that passes this limit converts to
// uint64_t without overflow.
constexpr double kMaxCount = 1.8e19;
// The same limit as an integer, so that integers are compared without being rounded to a double.
constexpr uint64_t kMaxCountInteger = 18000000000000000000ull;
// Far above any block this program writes (256 KiB by default); the cache is sized by it.
constexpr uint64_t kMaxBlockRawBytes = 64ull << 20;

// A container that is not an object has no members.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The "need" functions serve the required keys: a missing or mistyped value ends the reading with
// a sentence in `error`. The helpers further down whose names end in Or0 or OrEmpty give a default
// instead and report nothing.
bool needBool(const json& object, const char* key, bool& out, std::string& error) {
    const json* value = member(object, key);
    if (!value) {
        error = trFmt("元数据缺少布尔键「%s」", key);
        return false;
    }
    if (!value->is_boolean()) {
        error = trFmt("元数据键「%s」不是布尔值", key);
        return false;
    }
    out = value->get<bool>();
    return true;
}

// Integers are taken exactly; other numbers lose their fraction.
bool needUint(const json& object, const char* key, uint64_t& out, std::string& error) {
    const json* value = member(object, key);
    if (!value) {
        error = trFmt("元数据缺少数值键「%s」", key);
        return false;
    }
    if (!value->is_number()) {
        error = trFmt("元数据键「%s」不是数值", key);
        return false;
    }
    // Stays false for a negative integer, which the parser stores as signed and which therefore
    // enters neither branch.
    bool inRange = false;
    if (value->is_number_unsigned()) {
        out = value->get<uint64_t>();
        inRange = out <= kMaxCountInteger;
    } else if (value->is_number_float()) {
        // The range is tested before the conversion, because converting a double that does not fit
        // is undefined; NaN fails both comparisons. 12.9 becomes 12.
        const double number = value->get<double>();
        inRange = number >= 0.0 && number <= kMaxCount;
        if (inRange) out = uint64_t(number);
    }
    if (!inRange) {
        error = trFmt("元数据键「%s」必须是非负整数", key);
        return false;
    }
    return true;
}

bool needU32(const json& object, const char* key, uint32_t& out, std::string& error) {
    uint64_t value = 0;
    if (!needUint(object, key, value, error)) return false;
    // A value such as 4294967296 is refused here; the cast alone would turn it into 0.
    if (value > UINT32_MAX) {
        error = trFmt("元数据键「%s」超出 32 位范围", key);
        return false;
    }
    out = uint32_t(value);
    return true;
}

bool needString(const json& object, const char* key, std::string& out, std::string& error) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) {
        error = trFmt("元数据缺少字符串键「%s」", key);
        return false;
    }
    out = value->get<std::string>();
    return true;
}

void readNames(const json& object, const char* key, std::vector<std::string>& out) {
    out.clear();
    const json* value = member(object, key);
    if (!value || !value->is_array()) return;
    // An item that is no string becomes an empty name instead of being skipped, because the
    // position is the channel: "A", 7, "C" gives "A", "", "C". buildContext later replaces empty
    // analog names.
    for (const json& name : *value) out.push_back(name.is_string() ? name.get<std::string>() : std::string());
}

// A non-negative integer literal: no sign, fraction or exponent.
bool unsignedLiteral(const json* value, uint64_t& out) {
    if (!value || !value->is_number_unsigned()) return false;
    out = value->get<uint64_t>();
    return true;
}

uint64_t unsignedOr0(const json* value) {
    uint64_t out = 0;
    return unsignedLiteral(value, out) ? out : 0;
}

uint32_t u32Or0(const json* value) {
    const uint64_t out = unsignedOr0(value);
    // A value that is too large gives 0, it is not clamped to the maximum.
    return out <= UINT32_MAX ? uint32_t(out) : 0;
}

// Any number as a count: fractions dropped, values no count can hold give 0.
uint64_t countOr0(const json* value) {
    if (!value || !value->is_number()) return 0;
    // Taken whole, without the upper limit that needUint applies.
    if (value->is_number_unsigned()) return value->get<uint64_t>();
    if (!value->is_number_float()) return 0;  // a negative integer
    const double number = value->get<double>();
    // The bound is 2^64, the first double that no longer fits. It is excluded with "<", because
    // UINT64_MAX turned into a double would round up to this very value.
    return number >= 0.0 && number < 18446744073709551616.0 ? uint64_t(number) : 0;
}

std::string textOrEmpty(const json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

double numberOr0(const json* value) { return value && value->is_number() ? value->get<double>() : 0.0; }

std::string compactText(const json* value) {
    std::string text;
    std::string error;
    // Anything but an object leaves the text empty, which pickText treats as not recorded.
    if (value && value->is_object()) dumpJson(*value, -1, text, error);
    return text;
}

FileIndex::TriggerSource triggerSource(const json& object) {
    FileIndex::TriggerSource source;
    source.kindText = textOrEmpty(member(object, "kind"));
    // For an unknown kind the number is 0 and the text stays readable in kindText.
    source.kind = source.kindText == "模拟" ? 1 : source.kindText == "数字" ? 2 : 0;
    source.channel = u32Or0(member(object, "channel"));
    source.channelName = textOrEmpty(member(object, "channel_name"));
    source.mode = textOrEmpty(member(object, "mode"));
    const json* invert = member(object, "invert");
    source.invert = invert && invert->is_boolean() && invert->get<bool>();
    source.threshold = numberOr0(member(object, "threshold"));
    return source;
}

// Lenient: every key that is missing or of another type keeps its default.
void readTrigger(const json& object, FileIndex::TriggerEpisode& episode) {
    // Set even when every other key is missing; chooseTrigger looks at this flag alone to see
    // whether a shard has a trigger.
    episode.present = true;
    episode.combine = textOrEmpty(member(object, "combine"));
    episode.systemTime = textOrEmpty(member(object, "system_time"));
    episode.closeReason = textOrEmpty(member(object, "close_reason"));
    episode.preMs = numberOr0(member(object, "pre_ms"));
    episode.postMs = numberOr0(member(object, "post_ms"));
    episode.hitsTotal = unsignedOr0(member(object, "hits_total"));
    episode.hitsOmitted = unsignedOr0(member(object, "hits_omitted"));
    episode.triggerFrame = unsignedOr0(member(object, "trigger_frame"));
    // Items of the wrong type are skipped in this list and in the two below, unlike in readNames,
    // so equal positions in hitFrames and hits need not belong together.
    if (const json* frames = member(object, "hit_frames"); frames && frames->is_array()) {
        for (const json& frame : *frames) {
            uint64_t value = 0;
            if (unsignedLiteral(&frame, value)) episode.hitFrames.push_back(value);
        }
    }
    if (const json* hits = member(object, "hits"); hits && hits->is_array()) {
        for (const json& hit : *hits)
            if (hit.is_string()) episode.hits.push_back(hit.get<std::string>());
    }
    if (const json* sources = member(object, "sources"); sources && sources->is_array()) {
        for (const json& source : *sources)
            if (source.is_object()) episode.sources.push_back(triggerSource(source));
    }
}

// Builds the text that chooseTrigger compares between shards. The hits and their counts are left
// out, so shards that list different numbers of hits still match. Of the sources, only their
// number and the first one's channel take part. std::to_string writes six decimals, so 1.5 appears
// as 1.500000 and smaller differences do not show.
std::string triggerKeyOf(const FileIndex::TriggerEpisode& episode) {
    const uint32_t firstChannel = episode.sources.empty() ? 0 : episode.sources.front().channel;
    return std::to_string(episode.version) + "|" + episode.combine + "|" + std::to_string(episode.preMs) + "|" +
           std::to_string(episode.postMs) + "|" + episode.systemTime + "|" + std::to_string(episode.sources.size()) +
           "|" + std::to_string(firstChannel);
}

// Nothing here can fail the reading: without a trigger object the episode keeps its defaults.
void readTriggerObject(const json& record, FileIndex::Meta& meta) {
    const json* trigger = member(record, "trigger");
    if (!trigger || !trigger->is_object()) return;
    const json* version = member(*trigger, "版本");
    const uint64_t stated = unsignedOr0(version);
    // Clamped before narrowing: 4294967298 would otherwise wrap to 2 and pass for a readable
    // version.
    meta.trigger.version = uint32_t(std::min<uint64_t>(stated, UINT32_MAX));
    // For a higher version nothing but the number and the note is stored; `present` stays false,
    // so chooseTrigger passes the shard over.
    if (meta.trigger.version <= kReadableTriggerVersion) {
        readTrigger(*trigger, meta.trigger);
        // The key is made from the fields readTrigger has just filled and from the version set
        // above, so it has to come last.
        meta.triggerKey = triggerKeyOf(meta.trigger);
        return;
    }
    // The shard number is checked later; here it only names the shard in the note.
    meta.triggerNote = trFmt("第 %u 片的触发信息是 v%u，本程序只读到 v%u，这一段的触发信息不显示（数据照放）",
                             u32Or0(member(record, "分片序号")), meta.trigger.version, kReadableTriggerVersion);
}

// The limit itself is still accepted.
bool refuseAbove(const char* key, uint64_t value, uint64_t limit, std::string& error) {
    if (value <= limit) return true;
    error = trFmt("元数据键「%s」为 %llu，超过上限 %llu", key, (unsigned long long)value, (unsigned long long)limit);
    return false;
}

// Needs meta.rawBytes, meta.blockRawSize and meta.compBytes to be set already. Accepts a table
// only if its blocks follow one another without a gap from offset 0, in the raw and in the
// compressed bytes alike, and add up to both recorded totals.
bool readBlocks(const json& compression, FileIndex::Meta& meta, std::string& error) {
    const json* blocks = member(compression, "blocks");
    if (!blocks || !blocks->is_array()) {
        error = trText("compression.blocks 缺失或不是数组：压缩的文件没有块表就读不了");
        return false;
    }
    uint64_t rawSum = 0;
    uint64_t compSum = 0;
    for (const json& entry : *blocks) {
        if (!entry.is_object()) {
            error = trText("compression.blocks 里有一项不是对象");
            return false;
        }
        RawBlock block;
        if (!needUint(entry, "raw_off", block.rawOff, error) || !needUint(entry, "comp_off", block.compOff, error) ||
            !needU32(entry, "raw_size", block.rawSize, error) || !needU32(entry, "comp_size", block.compSize, error))
            return false;
        // With a missing block_raw_size the limit is 0, so every entry is refused.
        if (block.rawSize == 0 || block.rawSize > meta.blockRawSize || block.compSize == 0) {
            error = trText("compression.blocks 里有一项的尺寸不合理");
            return false;
        }
        // No zstd frame of rawSize bytes needs more: a larger one is no block of this table.
        if (!refuseAbove("comp_size", block.compSize, ZSTD_compressBound(block.rawSize), error)) return false;
        // The sums so far are the offsets the next block must have: after a first block of 4096
        // raw and 1000 compressed bytes, the second has to start at 4096 and 1000.
        // keepWhatTheDiskHolds relies on this when it stops at the first block that does not fit.
        if (block.rawOff != rawSum || block.compOff != compSum) {
            error = trText("compression.blocks 的偏移不相接（块表被改过，或写侧漏了一块）");
            return false;
        }
        meta.blocks.push_back(block);
        rawSum += block.rawSize;
        compSum += block.compSize;
    }
    // An empty table gets past this only when raw_bytes is 0.
    if (rawSum != meta.rawBytes) {
        error = trFmt("块表加起来是 %llu 原始字节，而 raw_bytes 记 %llu：两块账不一致", (unsigned long long)rawSum,
                      (unsigned long long)meta.rawBytes);
        return false;
    }
    // A missing comp_bytes was read as 0, so it ends here for every table that has blocks.
    if (compSum != meta.compBytes) {
        error = trText("块表的压缩字节之和与 comp_bytes 不一致");
        return false;
    }
    return true;
}

bool readCompression(const json& record, FileIndex::Meta& meta, std::string& error) {
    meta.compression = "none";
    const json* compression = member(record, "compression");
    // No compression object means uncompressed data, and so does an object without a text under
    // "algo".
    if (!compression || !compression->is_object()) return true;
    if (const json* algo = member(*compression, "algo"); algo && algo->is_string()) {
        meta.compression = algo->get<std::string>();
    }
    if (meta.compression == "none") return true;
    if (meta.compression != "zstd") {
        error = std::string(trText("这份录波使用了无法识别的压缩算法「")) + meta.compression +
                trText("」，当前版本只能读 none / zstd");
        return false;
    }
    if (const json* level = member(*compression, "level"); level && level->is_number_integer()) {
        // Clamped in two steps, because an unsigned value may exceed even int64_t: it is cut to
        // INT32_MAX first, so 3000000000 becomes 2147483647. Negative levels pass through the
        // signed branch.
        const int64_t value = level->is_number_unsigned()
                                  ? int64_t(std::min<uint64_t>(level->get<uint64_t>(), INT32_MAX))
                                  : level->get<int64_t>();
        meta.compressionLevel = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    const uint64_t blockRawSize = unsignedOr0(member(*compression, "block_raw_size"));
    // Has to precede the cast below: the limit of 64 MiB fits 32 bits, an unchecked value might
    // not.
    if (!refuseAbove("block_raw_size", blockRawSize, kMaxBlockRawBytes, error)) return false;
    meta.blockRawSize = uint32_t(blockRawSize);
    meta.compBytes = unsignedOr0(member(*compression, "comp_bytes"));
    // Comes last, since the block table is checked against the two sizes just stored.
    return readBlocks(*compression, meta, error);
}

// Fills meta.layout and the frame period. The frame size written in the file is handed back
// separately, so that checkConsistency can compare it with the one computed from the layout.
bool readLayout(const json& record, FileIndex::Meta& meta, uint32_t& recordedFrameBytes, std::string& error) {
    const json* layoutRecord = member(record, "frame_layout");
    if (!layoutRecord || !layoutRecord->is_object()) {
        error = trText("缺少 frame_layout 段，无法确定帧布局");
        return false;
    }
    const json& l = *layoutRecord;
    FrameLayout& layout = meta.layout;
    std::string text;
    if (!needU32(l, "frame_header", layout.syncWord, error) ||
        !needU32(l, "digital_channel_num", layout.digitalBits, error) ||
        !needU32(l, "analog_channel_num", layout.analogChannels, error) || !needString(l, "analog_type", text, error))
        return false;
    if (!sampleTypeFromName(text, layout.sampleType)) {
        error = trFmt("未知的模拟数据类型名「%s」", text.c_str());
        return false;
    }
    if (!needBool(l, "big_endian", layout.bigEndian, error) || !needBool(l, "msb_first", layout.msbFirst, error) ||
        !needU32(l, "oversample_ratio", layout.oversampleRatio, error) ||
        !needString(l, "oversample_order", text, error))
        return false;
    if (text == "TimeMajor" || text == "ChannelMajor") {
        // `text` is reused: it held the sample type name above and holds the oversample order
        // here.
        layout.interleaved = text == "TimeMajor";
    } else {
        error = trFmt("未知的过采样排布「%s」", text.c_str());
        return false;
    }
    // Only the type is checked here; buildContext refuses a period that is not positive.
    const json* period = member(l, "frame_period_us");
    if (!period || !period->is_number()) {
        error = trFmt("元数据缺少数值键「%s」", "frame_period_us");
        return false;
    }
    meta.framePeriodUs = period->get<double>();
    return needU32(l, "frame_size_bytes", recordedFrameBytes, error);
}

// Checks the figures of one description against each other. The order counts: the layout comes
// first, then its frame size, and only then the checks that divide by that size.
bool checkConsistency(const FileIndex::Meta& meta, uint32_t recordedFrameBytes, std::string& error) {
    std::string layoutError;
    if (!meta.layout.isValid(layoutError)) {
        error = trText("JSON 里的帧布局非法：") + layoutError;
        return false;
    }
    // A valid layout's frame is at most 1 MiB, so the size fits 32 bits.
    const uint32_t frameBytes = uint32_t(meta.layout.frameBytes());
    if (frameBytes != recordedFrameBytes) {
        error = trFmt("帧布局与记录的帧长不一致（按布局现算 %u，JSON 写 %u）", frameBytes, recordedFrameBytes);
        return false;
    }
    const auto frameSize = (unsigned long long)frameBytes;
    // Once this holds, startByte / frameBytes is an exact frame number, which the time axis check
    // below builds on.
    if (meta.startByte % frameBytes != 0) {
        error = trFmt(
            "分片 %u 从整条流的第 %llu 字节开始，而帧长为 %llu 字节，起点落在帧中间。自版本 %u "
            "起的整帧切分不会产生这种偏移，只可能是前面缺字节或文件被截断。按现有规则解释会得到每帧错位、看似合法的数"
            "据，因此无法打开该分片",
            meta.shardIndex, (unsigned long long)meta.startByte, frameSize, kFormatVersion);
        return false;
    }
    uint64_t product = 0;
    // With 24-byte frames, 100 frames must give 2400 raw bytes. Overflow is tested separately,
    // because a wrapped product could happen to equal raw_bytes; the message then shows the
    // largest 64-bit value.
    const bool overflow = __builtin_mul_overflow(meta.frames, uint64_t(frameBytes), &product);
    if (overflow || product != meta.rawBytes) {
        error = trFmt("第 %u 片的账自相矛盾：帧数 %llu × 帧长 %llu = %llu，而 raw_bytes 记 %llu", meta.shardIndex,
                      (unsigned long long)meta.frames, frameSize, overflow ? ~0ull : (unsigned long long)product,
                      (unsigned long long)meta.rawBytes);
        return false;
    }
    // Exact, so no wrapped sum can pass for the recorded start.
    const unsigned __int128 expected =
        (unsigned __int128)meta.layout.oversampleRatio * (meta.startByte / frameBytes) + meta.sessionStartTimePoint;
    // The axis counts oversampled points, not frames: with a ratio of 4, 24-byte frames, start
    // byte 2400 and session start 1000, the shard must start at 4 * 100 + 1000 = 1400.
    if (expected != meta.timeAxisStart) {
        error =
            trFmt("第 %u 片记录的时间轴起点为 %llu，但按其起始字节计算应为 %llu，两者不一致", meta.shardIndex,
                  (unsigned long long)meta.timeAxisStart, expected > UINT64_MAX ? ~0ull : (unsigned long long)expected);
        return false;
    }
    // Whole frames in each block mean that a shard cut after any block still ends on a frame
    // boundary. Without compression the list is empty and nothing is checked.
    for (size_t i = 0; i < meta.blocks.size(); ++i) {
        if (meta.blocks[i].rawSize % frameBytes != 0) {
            error = trFmt("第 %u 片的第 %zu 块装了 %u 个原始字节，不是帧长 %llu 的整数倍", meta.shardIndex, i,
                          meta.blocks[i].rawSize, frameSize);
            return false;
        }
    }
    return true;
}

// A number without a case, 3 among them, gives an empty label, which open skips as if none were
// recorded.
const char* sourceLabelOf(uint64_t hardwareType) {
    switch (hardwareType) {
        case 0:
            return trText("虚拟硬件");
        case 1:
            return trText("通用串口");
        case 2:
            return trText("FT4222H SPI 从机");
        case 4:
            return trText("网络 TCP");
        default:
            return "";
    }
}

// Must run after readLayout, because the info channel is checked against the analog channel count.
// Neither hint is required.
void readHardwareHints(const json& root, FileIndex::Meta& meta) {
    meta.infoChannel = -1;
    // No test for an object is needed here or below, since member() finds nothing in any other
    // value.
    const json* hardware = member(root, "硬件配置");
    if (!hardware) return;
    const json* communication = member(*hardware, "communication");
    uint64_t value = 0;
    if (communication && unsignedLiteral(member(*communication, "hardware_type"), value)) {
        meta.sourceLabel = sourceLabelOf(value);
    }
    const json* analog = member(*hardware, "analog_channels");
    // The channel counts from 0: with 8 analog channels 7 is taken, while 8 leaves the -1 set
    // above.
    if (analog && unsignedLiteral(member(*analog, "info_channel"), value) && value < meta.layout.analogChannels) {
        meta.infoChannel = int32_t(value);
    }
}

}  // namespace

// Reads in an order that later steps depend on: the version before the fields it governs, the byte
// counts before the block table, the layout before the checks and the hardware hints. It does not
// reset `meta`, so the caller passes a new one, as open does.
bool FileIndex::readMeta(const std::string& path, Meta& meta, std::string& error) {
    json root;
    if (JsonFile::read_file(path, root) != 0) {
        error = trText("读不到或解析不了元数据文件：") + path;
        return false;
    }
    const json* recordPtr = member(root, "录波");
    if (!recordPtr || !recordPtr->is_object()) {
        error = trFmt("这个 JSON 不是录波元数据（缺少「%s」段）", "录波");
        return false;
    }
    const json& record = *recordPtr;
    // These two texts lie beside the recording section, not inside it.
    meta.layoutJson = compactText(member(root, "画布布局"));
    meta.derivedJson = compactText(member(root, "派生信号"));
    readTriggerObject(record, meta);

    if (!needU32(record, "分片序号", meta.shardIndex, error) || !needU32(record, "版本", meta.version, error))
        return false;
    // Tested before the remaining required keys, so a recording of another version is refused for
    // its version and not for some key it lacks.
    if (meta.version != kFormatVersion) {
        error = trFmt("这份录制的格式版本是 %u，本程序只认 %u（版本 %u 起分片按整帧切）", meta.version, kFormatVersion,
                      kFormatVersion);
        return false;
    }
    if (!needString(record, "数据文件", meta.dataFile, error)) return false;
    // The name is joined to the recording directory: anything but a shard's data file there is refused.
    uint32_t dataShard = 0;
    // shardIndexOfFile accepts descriptions as well, so the ending has to be tested too.
    if (!shardIndexOfFile(meta.dataFile, dataShard) || !meta.dataFile.ends_with(".dat")) {
        error = trFmt("元数据键「%s」必须是本目录里的分片数据文件名（wave_NNN.dat）", "数据文件");
        return false;
    }
    // raw_bytes must be known before readCompression, which compares the sum of the block table
    // with it.
    if (!needUint(record, "raw_bytes", meta.rawBytes, error) || !needUint(record, "帧数", meta.frames, error) ||
        !needUint(record, "起始全局字节", meta.startByte, error) ||
        !needUint(record, "time_axis_start_offset", meta.timeAxisStart, error) ||
        !needUint(record, "session_start_time_point", meta.sessionStartTimePoint, error))
        return false;
    // Optional, unlike the counts above: a missing or unusable value reads as 0 and does not fail
    // the shard.
    meta.droppedBytes = countOr0(member(record, "dropped_bytes_so_far"));
    if (!readCompression(record, meta, error)) return false;

    uint32_t recordedFrameBytes = 0;
    // checkConsistency runs only when readLayout has succeeded, since it needs the complete layout
    // and the recorded frame size.
    if (!readLayout(record, meta, recordedFrameBytes, error) || !checkConsistency(meta, recordedFrameBytes, error))
        return false;

    // From here on nothing can fail: names, start time and hardware hints fall back to empty
    // lists, 0 and -1.
    readNames(record, "channel_names", meta.channelNames);
    readNames(record, "digital_channel_names", meta.digitalChannelNames);
    meta.startTimeUs = unsignedOr0(member(record, "开始时间_us"));
    readHardwareHints(root, meta);
    return true;
}

}  // namespace dsp
