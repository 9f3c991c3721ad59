/*
 * Checks how the JSON description of one recorded shard becomes a Meta. Nearly all tests start
 * from one consistent description, change a few keys, write it to a temporary file and read it
 * back through readMeta. Keys that decide where frames lie are strict: a wrong type, range or sum
 * refuses the shard with an exact sentence. Names, times, hardware hints and trigger details are
 * lenient and fall back to empty or zero values, so that the data can still be played.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "dsp/recording/FileIndex.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using Meta = dsp::FileIndex::Meta;

// Shard 1 of a compressed recording of 22-byte frames (4 Int16 channels, 8 digital bits, two points per
// frame), written by hand from the format's rules: it starts at frame 40 and holds 20 frames in two blocks.
json shardOne() {
    // The figures depend on each other, so changing one usually breaks another rule. A frame is a
    // 4-byte header plus two points of 4 Int16 values and one digital byte, 4 + 2 * (8 + 1) = 22.
    // Then 20 frames make 440 raw bytes, 40 earlier frames make the start byte 880, the time axis
    // starts at 1000 + 40 * 2 = 1080, and the blocks add up to 440 raw and 60 + 70 = 130
    // compressed bytes.
    return json::parse(R"({"录波": {
        "版本": 2, "分片序号": 1, "数据文件": "wave_001.dat",
        "raw_bytes": 440, "帧数": 20, "起始全局字节": 880, "time_axis_start_offset": 1080,
        "session_start_time_point": 1000, "dropped_bytes_so_far": 7, "开始时间_us": 1700000000000000,
        "frame_layout": {"frame_header": 1515870810, "digital_channel_num": 8, "analog_channel_num": 4,
                         "analog_type": "Int16", "big_endian": false, "msb_first": true, "oversample_ratio": 2,
                         "oversample_order": "TimeMajor", "frame_size_bytes": 22, "frame_period_us": 100.0},
        "channel_names": ["ua", "ub"], "digital_channel_names": ["run"],
        "compression": {"algo": "zstd", "level": 3, "block_raw_size": 220, "comp_bytes": 130,
                        "blocks": [{"raw_off": 0, "comp_off": 0, "raw_size": 220, "comp_size": 60},
                                   {"raw_off": 220, "comp_off": 60, "raw_size": 220, "comp_size": 70}]},
        "trigger": null}})");
}

// These accessors return references into the tree, so a case edits the description in place. On a
// mutable json, operator[] creates an absent key as null, so calling one after erasing its section
// would bring the key back.
json& record(json& root) { return root["录波"]; }
json& layoutOf(json& root) { return root["录波"]["frame_layout"]; }
json& compressionOf(json& root) { return root["录波"]["compression"]; }
json& blockOf(json& root, size_t i) { return root["录波"]["compression"]["blocks"][i]; }

struct Described {
    bool ok = false;
    Meta meta;
    std::string error;
};

// Every call overwrites the same file name. The preset error text lets a test see that a
// successful read leaves the caller's string alone.
Described readDescription(const kvtest::TempDir& dir, const std::string& text) {
    const std::string path = dir / "wave_001.json";
    kvtest::writeText(path, text);
    Described out;
    out.error = "untouched";
    out.ok = dsp::FileIndex::readMeta(path, out.meta, out.error);
    return out;
}

// A std::string argument picks the raw-text overload above instead, which is how malformed JSON
// reaches the reader.
Described readDescription(const kvtest::TempDir& dir, const json& root) { return readDescription(dir, root.dump(4)); }

TEST(FileIndexMeta, ReadsEveryFieldOfAShardDescription) {
    kvtest::TempDir dir("kv-meta");
    const Described d = readDescription(dir, shardOne());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.error, "untouched");
    const Meta& m = d.meta;
    EXPECT_EQ(m.version, 2u);
    EXPECT_EQ(m.shardIndex, 1u);
    EXPECT_EQ(m.dataFile, "wave_001.dat");
    EXPECT_EQ(m.rawBytes, 440u);
    EXPECT_EQ(m.frames, 20u);
    EXPECT_EQ(m.startByte, 880u);
    EXPECT_EQ(m.timeAxisStart, 1080u);
    EXPECT_EQ(m.sessionStartTimePoint, 1000u);
    EXPECT_EQ(m.droppedBytes, 7u);
    // The fields not set here keep their defaults, so the comparison also needs the header, Int16,
    // byte order and TimeMajor in the description to equal the defaults of FrameLayout.
    dsp::FrameLayout layout;
    layout.digitalBits = 8;
    layout.analogChannels = 4;
    layout.msbFirst = true;
    layout.oversampleRatio = 2;
    EXPECT_EQ(m.layout, layout);
    EXPECT_EQ(m.framePeriodUs, 100.0);
    EXPECT_EQ(m.startTimeUs, 1700000000000000u);
    EXPECT_EQ(m.channelNames, (std::vector<std::string>{"ua", "ub"}));
    EXPECT_EQ(m.digitalChannelNames, (std::vector<std::string>{"run"}));
    // Without a hardware section there is no info channel, which is -1 because 0 is a valid
    // channel.
    EXPECT_EQ(m.infoChannel, -1);
    EXPECT_EQ(m.compression, "zstd");
    EXPECT_EQ(m.compressionLevel, 3);
    EXPECT_EQ(m.blockRawSize, 220u);
    EXPECT_EQ(m.compBytes, 130u);
    EXPECT_EQ(m.blocks, (std::vector<dsp::RawBlock>{{0, 0, 220, 60}, {220, 60, 220, 70}}));
    // A null trigger is the normal state of a recording without an episode and leaves no note.
    EXPECT_FALSE(m.trigger.present);
    EXPECT_EQ(m.triggerNote, "");
    EXPECT_EQ(m.layoutJson, "");
    EXPECT_EQ(m.sourceLabel, "");
}

TEST(FileIndexMeta, RefusesWhatWouldMisplaceFramesWithASentence) {
    kvtest::TempDir dir("kv-meta");
    struct Case {
        std::function<void(json&)> change;
        std::string error;
    };
    const auto erase = [](json& object, const char* key) { object.erase(key); };
    // Where a change breaks several rules, the expected sentence fixes which check comes first.
    // Examples: 2e19 is above the 64-bit range; a raw_size of 242 is 11 whole frames but exceeds
    // the block size of 220; start byte 100 is 4 frames plus 12 bytes. The huge frame count times
    // 22 is 2^64 + 6, which would wrap to 6, so the sentence shows the product held at the 64-bit
    // maximum.
    const Case cases[] = {
        {[](json& r) { r = json::array(); }, "这个 JSON 不是录波元数据（缺少「录波」段）"},
        {[](json& r) { r["录波"] = "x"; }, "这个 JSON 不是录波元数据（缺少「录波」段）"},
        // The shard number is checked before the version, and the version before its value.
        {[&](json& r) { erase(record(r), "版本"), erase(record(r), "分片序号"); }, "元数据缺少数值键「分片序号」"},
        {[&](json& r) { erase(record(r), "版本"); }, "元数据缺少数值键「版本」"},
        {[](json& r) { record(r)["版本"] = "2"; }, "元数据键「版本」不是数值"},
        {[](json& r) { record(r)["分片序号"] = 4294967296ull; }, "元数据键「分片序号」超出 32 位范围"},
        {[](json& r) { record(r)["版本"] = 1; }, "这份录制的格式版本是 1，本程序只认 2（版本 2 起分片按整帧切）"},
        {[&](json& r) { erase(record(r), "数据文件"); }, "元数据缺少字符串键「数据文件」"},
        {[](json& r) { record(r)["raw_bytes"] = -5; }, "元数据键「raw_bytes」必须是非负整数"},
        {[](json& r) { record(r)["raw_bytes"] = 2e19; }, "元数据键「raw_bytes」必须是非负整数"},
        {[](json& r) { record(r)["帧数"] = true; }, "元数据键「帧数」不是数值"},
        {[&](json& r) { erase(record(r), "session_start_time_point"); },
         "元数据缺少数值键「session_start_time_point」"},
        {[&](json& r) { erase(compressionOf(r), "blocks"); },
         "compression.blocks 缺失或不是数组：压缩的文件没有块表就读不了"},
        {[](json& r) { compressionOf(r)["blocks"][1] = 1; }, "compression.blocks 里有一项不是对象"},
        {[&](json& r) { erase(blockOf(r, 1), "raw_size"); }, "元数据缺少数值键「raw_size」"},
        {[](json& r) { blockOf(r, 0)["comp_size"] = 4294967296ull; }, "元数据键「comp_size」超出 32 位范围"},
        {[](json& r) { blockOf(r, 0)["raw_size"] = 0; }, "compression.blocks 里有一项的尺寸不合理"},
        {[](json& r) { blockOf(r, 0)["raw_size"] = 242; }, "compression.blocks 里有一项的尺寸不合理"},
        {[](json& r) { blockOf(r, 0)["comp_size"] = 0; }, "compression.blocks 里有一项的尺寸不合理"},
        {[](json& r) { blockOf(r, 0)["raw_off"] = 1; },
         "compression.blocks 的偏移不相接（块表被改过，或写侧漏了一块）"},
        {[](json& r) { blockOf(r, 1)["comp_off"] = 61; },
         "compression.blocks 的偏移不相接（块表被改过，或写侧漏了一块）"},
        {[](json& r) {
             // The single block's compressed size matches comp_bytes, so the raw sum of 10 against
             // 12 is the first disagreement. The frame count no longer fits either, but the block
             // table is checked before it.
             record(r)["raw_bytes"] = 12;
             compressionOf(r)["comp_bytes"] = 30;
             compressionOf(r)["blocks"] = json::parse(R"([{"raw_off": 0, "comp_off": 0, "raw_size": 10,
                                                          "comp_size": 30}])");
         },
         "块表加起来是 10 原始字节，而 raw_bytes 记 12：两块账不一致"},
        {[](json& r) { compressionOf(r)["comp_bytes"] = 129; }, "块表的压缩字节之和与 comp_bytes 不一致"},
        {[](json& r) { compressionOf(r)["algo"] = "lz4"; },
         "这份录波使用了无法识别的压缩算法「lz4」，当前版本只能读 none / zstd"},
        {[&](json& r) { erase(record(r), "frame_layout"); }, "缺少 frame_layout 段，无法确定帧布局"},
        {[&](json& r) { erase(layoutOf(r), "frame_header"); }, "元数据缺少数值键「frame_header」"},
        {[](json& r) { layoutOf(r)["analog_type"] = "int8"; }, "未知的模拟数据类型名「int8」"},
        {[](json& r) { layoutOf(r)["big_endian"] = 0; }, "元数据键「big_endian」不是布尔值"},
        {[&](json& r) { erase(layoutOf(r), "msb_first"); }, "元数据缺少布尔键「msb_first」"},
        {[](json& r) { layoutOf(r)["oversample_order"] = "Interleaved"; }, "未知的过采样排布「Interleaved」"},
        {[](json& r) { layoutOf(r)["frame_period_us"] = "100"; }, "元数据缺少数值键「frame_period_us」"},
        {[&](json& r) { erase(layoutOf(r), "frame_size_bytes"); }, "元数据缺少数值键「frame_size_bytes」"},
        {[](json& r) { layoutOf(r)["oversample_ratio"] = 0; }, "JSON 里的帧布局非法：过采样倍率必须 >= 1"},
        {[](json& r) { layoutOf(r)["frame_size_bytes"] = 24; },
         "帧布局与记录的帧长不一致（按布局现算 22，JSON 写 24）"},
        {[](json& r) { record(r)["起始全局字节"] = 100; },
         "分片 1 从整条流的第 100 字节开始，而帧长为 22 字节，起点落在帧中间。自版本 2 "
         "起的整帧切分不会产生这种偏移，只可能是前面缺字节或文件被截断。按现有规则解释会得到每帧错位、看似合法的数据，"
         "因此无法打开该分片"},
        {[](json& r) { record(r)["帧数"] = 21; }, "第 1 片的账自相矛盾：帧数 21 × 帧长 22 = 462，而 raw_bytes 记 440"},
        // A product beyond 64 bits must not wrap around to the recorded count.
        {[](json& r) { record(r)["帧数"] = 838488366986797801ull; },
         "第 1 片的账自相矛盾：帧数 838488366986797801 × 帧长 22 = 18446744073709551615，而 raw_bytes 记 440"},
        {[](json& r) { record(r)["time_axis_start_offset"] = 1081; },
         "第 1 片记录的时间轴起点为 1081，但按其起始字节计算应为 1080，两者不一致"},
        {[](json& r) {
             // The block size is raised so that 329 is allowed, and the second offset and size are
             // moved along so that the blocks still join and add up to 440. What remains wrong is
             // the alignment: 111 is 5 frames and 1 byte.
             compressionOf(r)["block_raw_size"] = 440;
             blockOf(r, 0)["raw_size"] = 111;
             blockOf(r, 1)["raw_off"] = 111;
             blockOf(r, 1)["raw_size"] = 329;
         },
         "第 1 片的第 0 块装了 111 个原始字节，不是帧长 22 的整数倍"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case starts from a fresh description, so changes do not pile up.
        json root = shardOne();
        c.change(root);
        const Described d = readDescription(dir, root);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.error);
    }
    const std::string path = dir / "wave_001.json";
    // One text breaks off inside an object, the other has extra text behind a complete value; both
    // must fail to parse.
    for (const std::string& text : {std::string("{\"录波\": "), std::string("[1] {")}) {
        EXPECT_FALSE(readDescription(dir, text).ok);
    }
    kvtest::writeText(path, "{");
    Meta meta;
    std::string error;
    EXPECT_FALSE(dsp::FileIndex::readMeta(path, meta, error));
    EXPECT_EQ(error, "读不到或解析不了元数据文件：" + path);
    // A file that does not exist gets the same sentence as one that cannot be parsed, with its own
    // path.
    EXPECT_FALSE(dsp::FileIndex::readMeta(dir / "missing.json", meta, error));
    EXPECT_EQ(error, "读不到或解析不了元数据文件：" + dir / "missing.json");
}

// The data file's name is joined to the recording directory: anything else would let a description make
// playback, export and reports read (and copy out) a file elsewhere.
TEST(FileIndexMeta, TheDataFileMustBeABareShardDataName) {
    kvtest::TempDir dir("kv-meta");
    // The two strings built with a length carry a NUL inside. Read as a C string, the second would
    // end at "wave_1.dat" and look valid, so the check has to cover the full length. Other entries
    // show that at least one digit is required and that the extension is compared with its case.
    for (const std::string& name :
         std::vector<std::string>{"../../x", "/etc/passwd", "wave_001.dat/../../../x", "sub/wave_001.dat", ".", "..",
                                  "wave_001.json", "wave_.dat", "wave_001.DAT", std::string("wave_001\0.dat", 13),
                                  std::string("wave_1.dat\0/../x", 16), ""}) {
        SCOPED_TRACE(name);
        json root = shardOne();
        record(root)["数据文件"] = name;
        const Described d = readDescription(dir, root);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, "元数据键「数据文件」必须是本目录里的分片数据文件名（wave_NNN.dat）");
    }
    // The number may have one digit or four, and it is not compared with the shard number, which
    // stays 1 here.
    for (const char* name : {"wave_1.dat", "wave_0001.dat", "wave_1000.dat"}) {
        json root = shardOne();
        record(root)["数据文件"] = name;
        EXPECT_TRUE(readDescription(dir, root).ok) << name;
    }
}

// One crafted entry must not size the block cache or a read to gigabytes.
TEST(FileIndexMeta, RefusesBlockSizesBeyondTheirBounds) {
    kvtest::TempDir dir("kv-meta");
    // This is zstd's worst-case compressed size for 220 raw bytes, the most that a full block of
    // this recording can take on disk.
    const uint64_t bound = ZSTD_compressBound(220);
    struct Case {
        std::function<void(json&)> change;
        std::string error;
    };
    // 67108865 is one above 64 MiB. 4294967300 is 2^32 + 4 and would become 4 if it were narrowed
    // to 32 bits, so the limit must be applied to the full value, which the sentence also prints.
    const Case cases[] = {
        {[](json& r) { compressionOf(r)["block_raw_size"] = 67108865; },
         "元数据键「block_raw_size」为 67108865，超过上限 67108864"},
        {[](json& r) { compressionOf(r)["block_raw_size"] = 4294967300ull; },
         "元数据键「block_raw_size」为 4294967300，超过上限 67108864"},
        {[&](json& r) { blockOf(r, 1)["comp_size"] = bound + 1; },
         "元数据键「comp_size」为 " + std::to_string(bound + 1) + "，超过上限 " + std::to_string(bound)},
    };
    for (const Case& c : cases) {
        json root = shardOne();
        c.change(root);
        const Described d = readDescription(dir, root);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.error);
    }
    // At the bounds: a 64 MiB block size, a block that did not compress at all.
    json root = shardOne();
    compressionOf(root)["block_raw_size"] = 67108864;
    blockOf(root, 1)["comp_size"] = bound;
    // The total has to follow the enlarged second block, or the check of the compressed sum would
    // refuse the description before showing that the bound itself is accepted.
    compressionOf(root)["comp_bytes"] = 60 + bound;
    const Described d = readDescription(dir, root);
    EXPECT_TRUE(d.ok) << d.error;
}

// In contrast to the refusals above, each change here must still give a readable shard; the check
// then looks at what the odd value became.
TEST(FileIndexMeta, TakesOptionalInformationOnlyWhenWellTyped) {
    kvtest::TempDir dir("kv-meta");
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::function<void(const Meta&)> check;
    };
    const Case cases[] = {
        {"a fraction is dropped",
         [](json& r) {
             // With the algorithm "none" no block table is expected, so the fraction meets just
             // the frame check: 440.7 is cut to 440, which equals 20 frames of 22 bytes.
             compressionOf(r) = {{"algo", "none"}};
             record(r)["raw_bytes"] = 440.7;
         },
         [](const Meta& m) {
             EXPECT_EQ(m.rawBytes, 440u);
             EXPECT_EQ(m.compression, "none");
             EXPECT_TRUE(m.blocks.empty());
         }},
        {"an algorithm that is no text counts as none", [](json& r) { compressionOf(r)["algo"] = 7; },
         [](const Meta& m) {
             EXPECT_EQ(m.compression, "none");
             EXPECT_TRUE(m.blocks.empty());
         }},
        {"no compression object", [](json& r) { record(r).erase("compression"); },
         [](const Meta& m) { EXPECT_EQ(m.compression, "none"); }},
        {"names of other types are empty",
         [](json& r) {
             // An entry of the wrong type becomes an empty name instead of being dropped, so the
             // names after it keep their channel index.
             record(r)["channel_names"] = {"a", 3};
         },
         [](const Meta& m) {
             EXPECT_EQ(m.channelNames, (std::vector<std::string>{"a", ""}));
         }},
        {"names that are no list", [](json& r) { record(r)["digital_channel_names"] = "run"; },
         [](const Meta& m) { EXPECT_TRUE(m.digitalChannelNames.empty()); }},
        {"dropped bytes as a fraction", [](json& r) { record(r)["dropped_bytes_so_far"] = 12.9; },
         [](const Meta& m) { EXPECT_EQ(m.droppedBytes, 12u); }},
        {"dropped bytes of no count", [](json& r) { record(r)["dropped_bytes_so_far"] = -3; },
         [](const Meta& m) { EXPECT_EQ(m.droppedBytes, 0u); }},
        {"dropped bytes as text", [](json& r) { record(r)["dropped_bytes_so_far"] = "7"; },
         [](const Meta& m) { EXPECT_EQ(m.droppedBytes, 0u); }},
        {"a start time that is no integer literal", [](json& r) { record(r)["开始时间_us"] = 1.5e15; },
         [](const Meta& m) { EXPECT_EQ(m.startTimeUs, 0u); }},
        {"a negative level", [](json& r) { compressionOf(r)["level"] = -5; },
         [](const Meta& m) { EXPECT_EQ(m.compressionLevel, -5); }},
        {"only the keys that place frames",
         [](json& r) {
             json& rec = record(r);
             // None of these keys takes part in locating a frame, so the shard still opens with
             // both blocks and the erased values read as empty or 0.
             for (const char* key :
                  {"dropped_bytes_so_far", "开始时间_us", "channel_names", "digital_channel_names", "trigger"})
                 rec.erase(key);
             compressionOf(r).erase("level");
         },
         [](const Meta& m) {
             EXPECT_EQ(m.droppedBytes, 0u);
             EXPECT_EQ(m.startTimeUs, 0u);
             EXPECT_TRUE(m.channelNames.empty());
             EXPECT_EQ(m.compressionLevel, 0);
             EXPECT_EQ(m.blocks.size(), 2u);
         }},
        {"configuration sections kept as compact text",
         [](json& r) {
             // The section is kept as text without whitespace, its keys in sorted order and its
             // non-ASCII characters unescaped. A section that is no object, like the array below,
             // leaves an empty string.
             r["画布布局"] = json::parse(R"({"b": 1, "a": [1, 2], "名": "测"})");
             r["派生信号"] = json::array();  // no object
         },
         [](const Meta& m) {
             EXPECT_EQ(m.layoutJson, R"({"a":[1,2],"b":1,"名":"测"})");
             EXPECT_EQ(m.derivedJson, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json root = shardOne();
        c.change(root);
        const Described d = readDescription(dir, root);
        ASSERT_TRUE(d.ok) << d.error;
        c.check(d.meta);
    }
}

TEST(FileIndexMeta, HardwareHintsFromTheConfigurationSection) {
    kvtest::TempDir dir("kv-meta");
    struct Case {
        json hardware;
        std::string label;
        int32_t infoChannel;
    };
    // The info channel is accepted just as an integer that names one of the 4 analog channels: 0
    // and 3 pass, while 4, -1 and the floating-point 1.0 give -1. Type 3 and a type written as
    // text have no label. Label and channel are judged separately, so type 1 keeps its label
    // although its channel is refused.
    const Case cases[] = {
        {{{"communication", {{"hardware_type", 0}}}, {"analog_channels", {{"info_channel", 3}}}}, "虚拟硬件", 3},
        {{{"communication", {{"hardware_type", 1}}}, {"analog_channels", {{"info_channel", 4}}}}, "通用串口", -1},
        {{{"communication", {{"hardware_type", 2}}}, {"analog_channels", {{"info_channel", -1}}}},
         "FT4222H SPI 从机",
         -1},
        {{{"communication", {{"hardware_type", 4}}}, {"analog_channels", {{"info_channel", 0}}}}, "网络 TCP", 0},
        {{{"communication", {{"hardware_type", 3}}}, {"analog_channels", {{"info_channel", 1.0}}}}, "", -1},
        {{{"communication", {{"hardware_type", "0"}}}}, "", -1},
        {{{"communication", 0}, {"analog_channels", 3}}, "", -1},
        {json::array(), "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware.dump());
        json root = shardOne();
        root["硬件配置"] = c.hardware;
        const Described d = readDescription(dir, root);
        // Even a hardware section of the wrong shape must not keep the shard from opening.
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.meta.sourceLabel, c.label);
        EXPECT_EQ(d.meta.infoChannel, c.infoChannel);
    }
}

TEST(FileIndexMeta, TriggerObjectsAreReadLenientlyAndNewerVersionsOnlyNoted) {
    kvtest::TempDir dir("kv-meta");
    // This description is reused for the whole test; the later steps replace its trigger, while
    // the rest stays valid.
    json root = shardOne();
    record(root)["trigger"] = json::parse(R"({
        "版本": 2, "程序版本": "0.1.0", "combine": "or", "pre_ms": 100, "post_ms": 250.5,
        "system_time": "2026-12-17 09:05:03.042", "episode_start_frame": 40, "trigger_frame": 7,
        "trigger_frame_global": 47, "close_reason": "post 录满", "hits_total": 4, "hits_omitted": 1,
        "hits": ["2026-12-17 09:05:03.042", 5, "2026-12-17 09:05:03.050"],
        "hit_frames": [5, -1, "x", 9, 2.0], "hit_frames_global": [45, 49],
        "sources": [{"kind": "模拟", "channel": 3, "channel_name": "CH4", "threshold": 1.5, "mode": "rising",
                     "invert": true},
                    "no object",
                    {"kind": "数字", "channel": 5, "channel_name": "BIT5", "mode": "falling", "invert": false},
                    {"kind": 1, "channel": -2, "invert": "yes"}]})");
    Described d = readDescription(dir, root);
    ASSERT_TRUE(d.ok) << d.error;
    const dsp::FileIndex::TriggerEpisode& t = d.meta.trigger;
    EXPECT_TRUE(t.present);
    EXPECT_EQ(t.version, 2u);
    EXPECT_EQ(t.combine, "or");
    EXPECT_EQ(t.preMs, 100.0);
    EXPECT_EQ(t.postMs, 250.5);
    EXPECT_EQ(t.systemTime, "2026-12-17 09:05:03.042");
    EXPECT_EQ(t.closeReason, "post 录满");
    // The totals are the recorded numbers and are not recounted from the list: 4 hits stay 4
    // although two times are readable.
    EXPECT_EQ(t.hitsTotal, 4u);
    EXPECT_EQ(t.hitsOmitted, 1u);
    EXPECT_EQ(t.triggerFrame, 7u);
    EXPECT_EQ(t.hits, (std::vector<std::string>{"2026-12-17 09:05:03.042", "2026-12-17 09:05:03.050"}));
    // Entries that are not non-negative integers are left out, including 2.0. The times and the
    // frames are filtered independently, so the same index in both lists need not mean the same
    // hit.
    EXPECT_EQ(t.hitFrames, (std::vector<uint64_t>{5, 9}));
    // The text entry is dropped, whereas an object stays even if none of its fields can be used,
    // as the last source shows.
    ASSERT_EQ(t.sources.size(), 3u);
    // The kind is derived from the recorded text: 1 for analog, 2 for digital, and 0 for a value
    // that is not recognised. These are not the 0 and 1 that TriggerDef takes.
    EXPECT_EQ(t.sources[0].kind, 1u);
    EXPECT_EQ(t.sources[0].kindText, "模拟");
    EXPECT_EQ(t.sources[0].channel, 3u);
    EXPECT_EQ(t.sources[0].channelName, "CH4");
    EXPECT_EQ(t.sources[0].threshold, 1.5);
    EXPECT_EQ(t.sources[0].mode, "rising");
    EXPECT_TRUE(t.sources[0].invert);
    EXPECT_EQ(t.sources[1].kind, 2u);
    EXPECT_EQ(t.sources[1].threshold, 0.0);
    EXPECT_EQ(t.sources[2].kind, 0u);
    EXPECT_EQ(t.sources[2].kindText, "");
    // The unusable values fall back one by one: channel -2 becomes 0 and the text "yes" does not
    // count as true.
    EXPECT_EQ(t.sources[2].channel, 0u);
    EXPECT_FALSE(t.sources[2].invert);
    // The key starts with the version, combine rule, pre and post times and system time. The times
    // are printed with six decimals, so 250.5 appears as 250.500000.
    EXPECT_EQ(d.meta.triggerKey, "2|or|100.000000|250.500000|2026-12-17 09:05:03.042|3|3");
    EXPECT_EQ(d.meta.triggerNote, "");

    // A version above 2 is not interpreted at all: no episode, no key, just a note naming the
    // shard and both versions.
    record(root)["trigger"]["版本"] = 3;
    d = readDescription(dir, root);
    ASSERT_TRUE(d.ok) << d.error;  // the data still plays
    EXPECT_FALSE(d.meta.trigger.present);
    EXPECT_EQ(d.meta.triggerKey, "");
    EXPECT_EQ(d.meta.triggerNote, "第 1 片的触发信息是 v3，本程序只读到 v2，这一段的触发信息不显示（数据照放）");

    // Null, text and an array all count as no trigger, and unlike a newer version they leave no
    // note.
    for (const json& trigger : {json(), json("x"), json::array()}) {
        record(root)["trigger"] = trigger;
        d = readDescription(dir, root);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_FALSE(d.meta.trigger.present);
        EXPECT_EQ(d.meta.triggerNote, "");
    }
    // An empty object still counts as a present episode, and its key is then built from zeros and
    // empty strings.
    record(root)["trigger"] = json::object();  // no version: read as version 0
    d = readDescription(dir, root);
    EXPECT_TRUE(d.meta.trigger.present);
    EXPECT_EQ(d.meta.triggerKey, "0||0.000000|0.000000||0|0");
}

}  // namespace
