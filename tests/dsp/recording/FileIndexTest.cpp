/*
 * Checks what dsp::FileIndex makes of a recording directory when it opens it: which shards it
 * keeps, how it splits them into runs, which description a value comes from, and what it notes or
 * refuses. Tests record the counting stream, change files or JSON where needed, and only then open
 * the directory, because descriptions are read by open(). Notes are compared as whole strings, so
 * wording and order both count. What remains readable is read back through the index and compared
 * with the recorded stream. One test replaces the global translator and has to put it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "RecordedStreams.h"
#include "dsp/core/CapacityPlan.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/RecordingDir.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using readertest::record;
using readertest::RecordingSettings;
using readertest::removeShard;

constexpr uint32_t kFrame = 22;
// 1000 frames in shards of 4000 bytes: raw shards of 181 frames (3982 bytes), the last one 95 frames;
// compressed shards of five 45-frame blocks (4950 bytes), the last one 100 frames in blocks of 45, 45, 10.
constexpr size_t kFrames = readertest::kStreamFrames;
constexpr uint64_t kRawShard = 3982;
constexpr uint64_t kZstdShard = 4950;

const std::vector<uint8_t>& stream() { return readertest::countingStream(); }

std::vector<uint8_t> slice(uint64_t offset, uint64_t length) { return readertest::streamSlice(offset, length); }

std::string shardPath(const std::string& dir, uint32_t shard, const char* extension) {
    return dir + dsp::shardFileName(shard, extension);
}

// Parses a shard's description, lets change edit it in place and writes the whole file anew. Call
// it before openIndex(), since that is when the descriptions are read.
void editDescription(const std::string& dir, uint32_t shard, const std::function<void(json&)>& change) {
    const std::string path = shardPath(dir, shard, ".json");
    json root = json::parse(kvtest::fileText(path));
    change(root);
    kvtest::writeText(path, root.dump(4));
}

// Reads the whole current run only; after selectRun() the same call returns the other run's bytes.
// A failed read is reported but not fatal, and the caller gets whatever readFrames() left in out.
std::vector<uint8_t> readAll(const dsp::FileIndex& index) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(index.readFrames(0, index.runFrames, out, error)) << error;
    return out;
}

struct Opened {
    dsp::FileIndex index;
    bool ok = false;
    std::string error;
};

Opened openIndex(const std::string& path, dsp::FileIndex::OpenScope scope = dsp::FileIndex::WholeDirectory) {
    Opened opened;
    // Filled with text that no open produces, so a successful open has to clear it for the test
    // that expects an empty string.
    opened.error = "stale";
    opened.ok = opened.index.open(path, scope, opened.error);
    return opened;
}

TEST(FileIndex, RecordingsOfTheRecorderReadBackByteForByte) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        kvtest::TempDir base("kv-reader");
        RecordingSettings settings;
        settings.compress = compress;
        const std::string dir = record(base.path(), stream(), settings);
        // The independent reader agrees on what was recorded.
        ASSERT_EQ(kvtest::readRecording(dir).stream, stream());

        Opened o = openIndex(dir);
        ASSERT_TRUE(o.ok) << o.error;
        const dsp::FileIndex& index = o.index;
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(index.warnings, "");
        EXPECT_EQ(index.dir, dir);
        ASSERT_EQ(index.shards.size(), compress ? 5u : 6u);
        ASSERT_EQ(index.runs.size(), 1u);
        EXPECT_EQ(index.runs[0].shardCount, index.shards.size());
        EXPECT_EQ(index.runs[0].lastIndex, index.shards.size() - 1);
        EXPECT_EQ(index.runFrames, kFrames);
        EXPECT_EQ(index.runBytes, stream().size());
        EXPECT_EQ(index.runTimeAxisStart, 1000u);
        EXPECT_EQ(index.runBaseByte(), 0u);
        EXPECT_FALSE(index.singleShard);
        EXPECT_EQ(index.compressed, compress);
        EXPECT_EQ(index.compression, compress ? "zstd" : "none");
        EXPECT_EQ(index.compressionLevel, compress ? 3 : 0);
        EXPECT_GT(index.startTimeUs, 1700000000000000u);
        EXPECT_EQ(index.sessionStartTimePoint, 1000u);
        // All shards but the last have the same size, so shard i starts at i * shardBytes. The
        // time axis starts at 1000 and advances by two per frame: plain shard 1 starts at byte
        // 3982, frame 181, and so at 1362; compressed shard 1 at byte 4950, frame 225, and so at
        // 1450.
        const uint64_t shardBytes = compress ? kZstdShard : kRawShard;
        for (uint32_t i = 0; i < index.shards.size(); ++i) {
            const dsp::RecordShard& shard = index.shards[i];
            EXPECT_EQ(shard.index, i);
            EXPECT_EQ(shard.startByte, i * shardBytes);
            EXPECT_EQ(shard.timeAxisStart, 1000 + 2 * shard.startByte / kFrame);
            EXPECT_EQ(shard.datPath, shardPath(dir, i, ".dat"));
            EXPECT_EQ(shard.blocks.size(), compress ? (i < 4 ? 5u : 3u) : 0u);
        }

        EXPECT_EQ(readAll(index), stream());
        // Frame by frame ranges of 7, then byte ranges across shards and blocks.
        std::vector<uint8_t> pieces, out;
        std::string error;
        // 1000 is 142 * 7 + 6, so the last range holds six frames; without the minimum it would
        // run past the end and be refused.
        for (uint64_t first = 0; first < kFrames; first += 7) {
            ASSERT_TRUE(index.readFrames(first, std::min<uint64_t>(7, kFrames - first), out, error)) << error;
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        EXPECT_EQ(pieces, stream());
        // 989 crosses from block 0 to block 1 when compressed, 3981 from shard 0 to shard 1 when
        // plain. 3900 with 5000 bytes ends at 8900 and touches three plain shards or two
        // compressed ones. 4949 is the last byte of compressed shard 0, and 21999 the last of the
        // recording.
        for (const auto& [offset, length] : std::vector<std::pair<uint64_t, uint64_t>>{
                 {0, 1}, {989, 2}, {3981, 2}, {3900, 5000}, {kZstdShard - 1, 1}, {17, 21000}, {21999, 1}}) {
            ASSERT_TRUE(index.readBytes(offset, length, out, error)) << error;
            EXPECT_EQ(out, slice(offset, length)) << offset;
        }
    }
}

TEST(FileIndex, TheRunContextComesFromTheFirstDescription) {
    kvtest::TempDir base("kv-reader");
    RecordingSettings settings;
    // The first name is empty and the last two are absent; both kinds fall back to CH and the
    // channel's number, counted from 1.
    settings.channelNames = {"", "ub"};
    settings.extraRootJson = R"({"硬件配置": {"analog_channels": {"info_channel": 2}}})";
    const std::string dir = record(base.path(), stream(), settings);
    // Only the second description is changed. If it counted, the frame rate would be 20000 and not
    // 10000.
    editDescription(dir, 1, [](json& r) { r["录波"]["frame_layout"]["frame_period_us"] = 50.0; });

    const Opened o = openIndex(dir);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.index.warnings, "");  // another frame period is no disagreement worth a note
    const dsp::RunContext& ctx = o.index.ctx;
    EXPECT_EQ(ctx.layout, readertest::countingLayout());
    EXPECT_EQ(ctx.framePeriodUs, 100.0);
    EXPECT_EQ(ctx.frameRate, 10000.0);
    EXPECT_EQ(ctx.sampleRate, 20000.0);
    EXPECT_EQ(ctx.infoChannel, 2);
    EXPECT_EQ(ctx.analogNames, (std::vector<std::string>{"CH1", "ub", "CH3", "CH4"}));
    EXPECT_EQ(ctx.digitalNames, (std::vector<std::string>{"run"}));
    EXPECT_TRUE(ctx.derivedNames.empty());
    EXPECT_TRUE(ctx.powerStages.empty());
    EXPECT_TRUE(ctx.configured);
    const dsp::CapacityPlan plan =
        dsp::planCapacity(readertest::countingLayout(), 10000.0, 10.0, 0, dsp::kDisplayMemoryBudget);
    EXPECT_EQ(ctx.capacity.pointsHeld, plan.pointsHeld);
    EXPECT_EQ(ctx.capacity.secondsHeld, 10.0);
    EXPECT_EQ(ctx.capacity.requestedSeconds, 10.0);
    EXPECT_EQ(ctx.capacity.totalBytes, plan.totalBytes);
    EXPECT_EQ(ctx.capacity.derivedChannels, 0u);

    // Five names for four channels are all kept.
    editDescription(dir, 0, [](json& r) { r["录波"]["channel_names"] = {"a", "b", "c", "d", "e"}; });
    EXPECT_EQ(openIndex(dir).index.ctx.analogNames, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(FileIndex, MissingShardsDivideTheRecordingIntoRuns) {
    kvtest::TempDir base("kv-reader");
    const std::string dir = record(base.path(), stream());
    // Leaves shards 0 and 1, 362 frames, and shards 3 to 5, 181 + 181 + 95 = 457 frames. A run is
    // a stretch of shards without a gap, and frame and byte positions in reads are counted from
    // its start.
    removeShard(dir, 2);
    std::string error;
    {
        Opened o = openIndex(dir);
        ASSERT_TRUE(o.ok) << o.error;
        dsp::FileIndex& index = o.index;
        ASSERT_EQ(index.runs.size(), 2u);
        EXPECT_EQ(index.currentRun, 0u);
        EXPECT_EQ(index.warnings,
                  "该目录包含 2 段（中间有分片被删除），当前载入第 1 段：分片 0~1，共 362 "
                  "帧。其余段的数据不在当前段内，切换「段」即可查看");
        EXPECT_EQ(index.runFrames, 362u);
        EXPECT_EQ(readAll(index), slice(0, 2 * kRawShard));

        ASSERT_TRUE(index.selectRun(1, error));
        EXPECT_EQ(error, "");
        // The run's place in the whole recording is kept: 3 * 3982 = 11946 bytes, or 543 frames,
        // lie before it, so its time axis starts at 1000 + 2 * 543 = 2086.
        EXPECT_EQ(index.runBaseByte(), 3 * kRawShard);
        EXPECT_EQ(index.runFrames, 181u * 2 + 95);
        EXPECT_EQ(index.runBytes, stream().size() - 3 * kRawShard);
        EXPECT_EQ(index.runTimeAxisStart, 1000 + 2 * (3 * kRawShard / kFrame));
        EXPECT_EQ(readAll(index), slice(3 * kRawShard, stream().size() - 3 * kRawShard));

        // A refused selection must leave the current run as it was, so that run can still be read.
        // The message counts runs from 1.
        EXPECT_FALSE(index.selectRun(2, error));
        EXPECT_EQ(error, "没有第 3 段（这个目录里一共 2 段）");
        EXPECT_EQ(index.currentRun, 1u);
        EXPECT_EQ(index.runBaseByte(), 3 * kRawShard);
    }
    // A file of the second run makes it current.
    Opened o = openIndex(shardPath(dir, 3, ".json"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.index.currentRun, 1u);
    EXPECT_EQ(o.index.warnings,
              "该目录包含 2 段（中间有分片被删除），当前载入第 2 段：分片 3~5，共 457 "
              "帧。其余段的数据不在当前段内，切换「段」即可查看");
    // Only the selected shard.
    o = openIndex(shardPath(dir, 3, ".json"), dsp::FileIndex::SelectedShard);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(o.index.singleShard);
    EXPECT_EQ(o.index.warnings, "");  // no note that the directory starts at shard 3
    ASSERT_EQ(o.index.shards.size(), 1u);
    // Even alone, shard 3 keeps its place in the recording, which is what links its bytes to the
    // right part of the stream.
    EXPECT_EQ(o.index.runBaseByte(), 3 * kRawShard);
    EXPECT_EQ(readAll(o.index), slice(3 * kRawShard, kRawShard));

    removeShard(dir, 0);
    removeShard(dir, 1);
    o = openIndex(dir);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.index.warnings,
              "这个目录是从第 3 片开始的（前面 3 片不在这儿），能回看的时间比整次录制短；时间轴仍按录制当时的序号显示");
}

TEST(FileIndex, WhatTheDiskNoLongerHoldsIsLeftOutWithANote) {
    struct Case {
        const char* name;
        bool compress;
        std::function<void(const std::string& dir)> damage;
        std::string warnings;
        std::vector<uint64_t> shardBytes;  // usable bytes per remaining shard
    };
    // A positive by appends bytes, a negative one cuts that many off the end. The inner function
    // copies shard and by, since it is called long after resize has returned.
    const auto resize = [](uint32_t shard, int64_t by) {
        return [=](const std::string& dir) {
            const std::string path = shardPath(dir, shard, ".dat");
            if (by > 0) {
                std::ofstream(path, std::ios::app | std::ios::binary) << std::string(size_t(by), 'x');
            } else {
                fs::resize_file(path, fs::file_size(path) - uint64_t(-by));
            }
        };
    };
    // Ends before the frame count, which each case adds. It names shards 0~1 as the first run, so
    // the case in which shard 1 drops out spells its own note.
    const std::string twoRuns = "该目录包含 2 段（中间有分片被删除），当前载入第 1 段：分片 0~1，共 ";
    const std::string runsTail = " 帧。其余段的数据不在当前段内，切换「段」即可查看";
    const std::string sums = "各片实际字节之和与元数据记账不一致，已按磁盘上的实际长度解释";
    // Ten bytes less leave 3972 in plain shard 1: 180 frames of 22 are 3960, and 12 bytes remain.
    // Shard 2 still starts at 7964 while shard 1 now ends at 7942, so a run ends there, with 181 +
    // 180 = 361 frames. A compressed shard loses whole blocks instead: one byte less costs block
    // 4, and 4 * 990 = 3960 bytes remain, giving 225 + 180 = 405 frames. Bytes past the described
    // length change neither sizes nor runs.
    const Case cases[] = {
        {"a plain shard 10 bytes short",
         false,
         resize(1, -10),
         "分片 1 被截断：元数据记 3982 字节，磁盘上只有 3972，已按实际长度使用（末尾不足一帧的部分不计入帧数）；"
         "分片 1 末尾 12 字节凑不满一帧（帧长 22），已丢掉，不计入帧数；" +
             twoRuns + "361" + runsTail + "；" + sums,
         {3982, 3960, 3982, 3982, 3982, 2090}},
        {"a plain shard longer than described",
         false,
         resize(1, 5),
         "分片 1 比元数据长 5 字节，多出的部分已忽略",
         {3982, 3982, 3982, 3982, 3982, 2090}},
        {"a plain shard holding less than a frame",
         false,
         [](const std::string& dir) { fs::resize_file(shardPath(dir, 1, ".dat"), 10); },
         "分片 1 被截断：元数据记 3982 字节，磁盘上只有 10，已按实际长度使用（末尾不足一帧的部分不计入帧数）；"
         "分片 1 末尾 10 字节凑不满一帧（帧长 22），已丢掉，不计入帧数；"
         "分片 1 没有可用的一帧（磁盘上只剩 0 字节），已跳过；"
         "该目录包含 2 段（中间有分片被删除），当前载入第 1 段：分片 0~0，共 181" +
             runsTail + "；" + sums,
         {3982, 3982, 3982, 3982, 2090}},
        {"a compressed shard whose last block is cut",
         true,
         resize(1, -1),
         "分片 1 被截断：块表 5 块，磁盘上只够前 4 块，丢掉最后 990 个原始字节（半块不认，认了就解出垃圾）；" +
             twoRuns + "405" + runsTail + "；" + sums,
         {4950, 3960, 4950, 4950, 2200}},
        {"a compressed shard longer than described",
         true,
         resize(0, 3),
         "分片 0 比元数据长 3 字节，多出的部分已忽略",
         {4950, 4950, 4950, 4950, 2200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir base("kv-reader");
        RecordingSettings settings;
        settings.compress = c.compress;
        const std::string dir = record(base.path(), stream(), settings);
        c.damage(dir);
        Opened o = openIndex(dir);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.index.warnings, c.warnings);
        std::vector<uint64_t> bytes;
        for (const dsp::RecordShard& shard : o.index.shards) bytes.push_back(shard.bytes);
        EXPECT_EQ(bytes, c.shardBytes);
        // Every run still reads exactly the recorded bytes it covers.
        std::string error;
        // Lost bytes do not move the shards behind them: each run is compared with the stream at
        // its own runBaseByte, which still counts the bytes that are gone.
        for (size_t run = 0; run < o.index.runs.size(); ++run) {
            ASSERT_TRUE(o.index.selectRun(run, error));
            EXPECT_EQ(readAll(o.index), slice(o.index.runBaseByte(), o.index.runBytes)) << run;
        }
    }
}

TEST(FileIndex, RefusesRecordingsItCannotInterpret) {
    kvtest::TempDir base("kv-reader");
    struct Case {
        const char* name;
        bool compress;
        std::function<std::string(const std::string& dir)> prepare;  // returns the path to open
        dsp::FileIndex::OpenScope scope;
        // A function because the expected text may contain the directory, which is known only
        // after recording.
        std::function<std::string(const std::string& dir)> error;
    };
    const auto whole = dsp::FileIndex::WholeDirectory;
    const auto selected = dsp::FileIndex::SelectedShard;
    const Case cases[] = {
        {"a path that is not there", false, [](const std::string& d) { return d + "/nothing"; }, whole,
         [](const std::string& d) { return "既不是目录，也不是目录里的文件：" + d + "/nothing"; }},
        {"a directory for one shard", false, [](const std::string& d) { return d; }, selected,
         [](const std::string&) {
             return std::string(
                 "只导入选中的分片：请选择录制目录里的某个 wave_NNN.json（给目录时没有「选中的分片」可言）");
         }},
        {"a file that names no shard", false,
         [](const std::string& d) {
             kvtest::writeText(d + "/notes.txt", "x");
             return d + "/notes.txt";
         },
         selected,
         [](const std::string&) {
             return std::string(
                 "只导入选中的分片：请选择录制目录里的某个 wave_NNN.json（给目录时没有「选中的分片」可言）");
         }},
        {"no description", false,
         [](const std::string& d) {
             for (uint32_t i = 0; i < 6; ++i) fs::remove(shardPath(d, i, ".json"));
             return d;
         },
         whole, [](const std::string& d) { return "目录里没有找到 wave_NNN.json：" + d; }},
        {"a selected data file without its description", false,
         [](const std::string& d) {
             // Only the description goes; the path handed to open() is the data file that is still
             // there, and its name alone is enough to tell which shard is meant.
             fs::remove(shardPath(d, 4, ".json"));
             return shardPath(d, 4, ".dat");
         },
         selected,
         [](const std::string& d) {
             return "选中的分片在目录里找不到它的元数据（wave_NNN.json）：" + shardPath(d, 4, ".dat");
         }},
        {"a description that fails its checks", false,
         [](const std::string& d) {
             editDescription(d, 1, [](json& r) { r["录波"]["版本"] = 3; });
             return d;
         },
         whole,
         [](const std::string& d) {
             return shardPath(d, 1, ".json") + "：这份录制的格式版本是 3，本程序只认 2（版本 2 起分片按整帧切）";
         }},
        {"shards of another layout", false,
         [](const std::string& d) {
             editDescription(d, 2, [](json& r) { r["录波"]["frame_layout"]["big_endian"] = true; });
             return d;
         },
         whole, [](const std::string&) { return std::string("分片之间的帧布局不一致，这份录制不可解释"); }},
        {"a plain shard after a compressed one", true,
         [](const std::string& d) {
             editDescription(d, 1, [](json& r) { r["录波"]["compression"] = {{"algo", "none"}}; });
             return d;
         },
         whole, [](const std::string&) { return std::string("分片之间的压缩方式不一致（zstd 与 none）"); }},
        {"a frame period of 0", false,
         [](const std::string& d) {
             editDescription(d, 0, [](json& r) { r["录波"]["frame_layout"]["frame_period_us"] = 0; });
             return d;
         },
         whole, [](const std::string&) { return std::string("元数据里的帧周期不是正数"); }},
        {"a negative frame period", false,
         [](const std::string& d) {
             editDescription(d, 0, [](json& r) { r["录波"]["frame_layout"]["frame_period_us"] = -50.0; });
             return d;
         },
         whole, [](const std::string&) { return std::string("元数据里的帧周期不是正数"); }},
        {"a missing data file", true,
         [](const std::string& d) {
             // A description without its data file is refused outright, unlike a shard taken out
             // with removeShard(), which only divides the recording into runs.
             fs::remove(shardPath(d, 3, ".dat"));
             return d;
         },
         whole, [](const std::string& d) { return "元数据在、数据文件却不在：" + shardPath(d, 3, ".dat"); }},
        {"a data file that is a folder", false,
         [](const std::string& d) {
             fs::remove(shardPath(d, 0, ".dat"));
             fs::create_directory(shardPath(d, 0, ".dat"));
             return d;
         },
         whole, [](const std::string& d) { return "元数据在、数据文件却不在：" + shardPath(d, 0, ".dat"); }},
        {"no shard with a whole frame", true,
         [](const std::string& d) {
             // A compressed recording has five shards. One without a usable frame is skipped with
             // a note when others remain; here none does, and the open fails.
             for (uint32_t i = 0; i < 5; ++i) fs::resize_file(shardPath(d, i, ".dat"), 0);
             return d;
         },
         whole,
         [](const std::string&) {
             return std::string("这个目录中的分片都没有可用的帧（可能已被截断，或未录到数据）");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSettings settings;
        settings.compress = c.compress;
        const std::string dir = record(base.path(), stream(), settings);
        Opened o = openIndex(c.prepare(dir), c.scope);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error(dir));
        // Nothing can be read from an index whose open failed.
        std::vector<uint8_t> out = {1};
        std::string error;
        // The range is refused since a failed open leaves no run to read from; out was filled to
        // show that it is cleared.
        EXPECT_FALSE(o.index.readFrames(0, 1, out, error));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(o.index.runs.empty());
    }
}

TEST(FileIndex, ABareFileNameHasNoDirectory) {
    kvtest::TempDir base("kv-reader");
    const std::string dir = record(base.path(), stream());
    const fs::path before = fs::current_path();
    // From inside the directory the bare name does lead to the file, so the refusal comes from the
    // path having no directory part, not from a missing file. The working directory belongs to the
    // whole process and is put back before the checks, and before base is removed.
    fs::current_path(dir);
    const Opened o = openIndex("wave_000.json");
    fs::current_path(before);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "既不是目录，也不是目录里的文件：wave_000.json");
}

// Two descriptions of one shard used to give two shards with one number and one start byte: a spurious
// run, and a current run that depended on the listing's order.
TEST(FileIndex, TwoDescriptionsOfOneShardKeepOne) {
    kvtest::TempDir base("kv-reader");
    const std::string dir = record(base.path(), stream());
    // Both copies carry the same content as wave_001.json; only the names differ. wave_0001.json
    // sorts before wave_001.json, so the first note shows that the canonical name wins over the
    // order of names.
    fs::copy_file(shardPath(dir, 1, ".json"), dir + "/wave_1.json");
    fs::copy_file(shardPath(dir, 1, ".json"), dir + "/wave_0001.json");
    Opened o = openIndex(dir);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.index.warnings,
              "「wave_001.json」与「wave_0001.json」都是第 1 片的元数据：用的是前者，后者已跳过；"
              "「wave_001.json」与「wave_1.json」都是第 1 片的元数据：用的是前者，后者已跳过");
    EXPECT_EQ(o.index.shards.size(), 6u);
    EXPECT_EQ(o.index.runs.size(), 1u);
    EXPECT_EQ(readAll(o.index), stream());

    // Without the canonical name, the first by name.
    fs::remove(shardPath(dir, 1, ".json"));
    // Opening wave_1.json itself does not give it preference: wave_0001.json is still the
    // description used, and the note says so.
    o = openIndex(dir + "/wave_1.json");
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.index.warnings, "「wave_0001.json」与「wave_1.json」都是第 1 片的元数据：用的是前者，后者已跳过");
    EXPECT_EQ(o.index.runs.size(), 1u);
    EXPECT_EQ(readAll(o.index), stream());
}

TEST(FileIndex, ListingSkipsWhatIsNoShardDescription) {
    // wave_4294967296.json is one past the largest 32-bit number; cut to 32 bits it would pass for
    // shard 0. The other names differ in case, lack the number or the underscore, or have
    // something after the number or the extension.
    kvtest::TempDir base("kv-reader");
    const std::string dir = record(base.path(), stream());
    // Names that name no shard.
    for (const char* name :
         {"wave_7.JSON", "wave_.json", "wave_7a.json", "wave_7.json.bak", "wave_4294967296.json", "wave7.json"})
        kvtest::writeText(dir + "/" + name, "{}");
    // Entries that are no regular file: a link to nothing, a link loop, a folder.
    ASSERT_EQ(::symlink("nowhere.json", (dir + "/wave_009.json").c_str()), 0);
    // The link points to itself, so following it gives an error and no file. The listing has to
    // pass over that error as it does over the dangling link.
    ASSERT_EQ(::symlink("wave_010.json", (dir + "/wave_010.json").c_str()), 0);
    fs::create_directory(dir + "/wave_011.json");
    // A link to a description is followed.
    fs::rename(shardPath(dir, 5, ".json"), base / "elsewhere.json");
    // The target lies outside the recording and has a name that is no shard's, so shard 5 is known
    // by the link's name, not by the target's.
    ASSERT_EQ(::symlink((base / "elsewhere.json").c_str(), shardPath(dir, 5, ".json").c_str()), 0);
    // A folder name that is not UTF-8.
    const std::string odd = base / "rec\xff\xfe";
    // The bytes FF and FE never occur in UTF-8. The path has to go through as plain bytes, for dir
    // is compared byte for byte below and the files are opened under that name.
    fs::rename(dir, odd);

    const Opened o = openIndex(odd);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.index.warnings, "");
    EXPECT_EQ(o.index.dir, odd);
    EXPECT_EQ(o.index.shards.size(), 6u);
    EXPECT_EQ(readAll(o.index), stream());
}

TEST(FileIndex, TextsAndTheTriggerAreChosenAcrossShards) {
    kvtest::TempDir base("kv-reader");
    RecordingSettings settings;
    settings.extraRootJson = R"({"硬件配置": {"communication": {"hardware_type": 1}}})";
    const std::string dir = record(base.path(), stream(), settings);
    const auto trigger = [](const char* combine, int hits, uint32_t version = 2) {
        json t = {{"版本", version},
                  {"combine", combine},
                  {"pre_ms", 10},
                  {"post_ms", 20},
                  {"system_time", "2026-12-17 09:05:03.042"},
                  {"sources", json::array()}};
        t["hits"] = std::vector<std::string>(size_t(hits), "2026-12-17 09:05:03.042");
        return t;
    };
    // Shard 0 has the first layout text but loses the hardware configuration, so the source label
    // has to come from a later shard.
    editDescription(dir, 0, [&](json& r) {
        r["录波"]["trigger"] = trigger("or", 3);
        r["画布布局"] = {{"canvases", 1}};
        r.erase("硬件配置");
        r["录波"]["dropped_bytes_so_far"] = 5;
    });
    editDescription(dir, 1, [&](json& r) {
        r["录波"]["trigger"] = trigger("or", 5);
        r["派生信号"] = {{"defs", 1}};
    });
    editDescription(dir, 2, [&](json& r) {
        r["录波"]["trigger"] = trigger("and", 9);  // another configuration: noted, never chosen
        r["画布布局"] = {{"canvases", 2}};
        r["派生信号"] = {{"defs", 1}};
    });
    editDescription(dir, 3, [&](json& r) {
        // Seven hits would win, but version 3 is newer than the reader knows, so the entry is left
        // out and noted. Shard 4 has version 4 and gets no note of its own.
        r["录波"]["trigger"] = trigger("or", 7, 3);
        r["画布布局"] = {{"canvases", 3}};  // only the first difference is noted
        r["派生信号"] = {{"defs", 2}};
    });
    editDescription(dir, 4, [&](json& r) { r["录波"]["trigger"] = trigger("and", 1, 4); });
    editDescription(dir, 5, [&](json& r) {
        r["录波"]["trigger"] = trigger("or", 5);  // a tie keeps shard 1
        r["录波"]["dropped_bytes_so_far"] = 9;
    });

    const Opened o = openIndex(dir);
    ASSERT_TRUE(o.ok) << o.error;
    const dsp::FileIndex& index = o.index;
    EXPECT_EQ(index.warnings,
              "各片记录的「画布布局」不一致，用的是第一个有的那片；各片记录的「派生信号」不一致，用的是第一个有的那片；"
              "各分片记录的触发配置不一致（同一次录制中只可能是手动修改过 JSON），已采用条目最完整的分片配置；"
              "第 3 片的触发信息是 v3，本程序只读到 v2，这一段的触发信息不显示（数据照放）");
    EXPECT_EQ(index.layoutJson, R"({"canvases":1})");
    EXPECT_EQ(index.derivedJson, R"({"defs":1})");
    EXPECT_EQ(index.sourceLabel, "通用串口");
    EXPECT_TRUE(index.episode.present);
    EXPECT_EQ(index.episode.hits.size(), 5u);
    EXPECT_EQ(index.triggerKey, "2|or|10.000000|20.000000|2026-12-17 09:05:03.042|0|0");
    EXPECT_EQ(index.droppedBytes, 9u);  // the last description's
    EXPECT_EQ(readAll(index), stream());
}

// Acts as a translation much longer than the original text. Each replacement starts with
// conversions that match the first arguments of the original message, so formatting stays valid;
// arguments left over are ignored by printf-style functions. The strings are static because the
// returned pointer is used after the function ends. Texts it does not know come back unchanged.
const char* longTranslations(const char* text) {
    // Multi-byte characters across each buffer's limit.
    static const std::string runs = "%zu" + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "段";
        return s;
    }();
    static const std::string frames = "%llu%llu%llu" + [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "帧";
        return s;
    }();
    static const std::string missing = "%zu%zu" + [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "无";
        return s;
    }();
    if (std::strncmp(text, "该目录包含", std::strlen("该目录包含")) == 0) return runs.c_str();
    if (std::strncmp(text, "帧区间越界", std::strlen("帧区间越界")) == 0) return frames.c_str();
    if (std::strncmp(text, "没有第 %zu 段", std::strlen("没有第 %zu 段")) == 0) return missing.c_str();
    return text;
}

// dump() throws when a string is not valid UTF-8, which makes the JSON library serve as the check.
bool validUtf8(const std::string& text) {
    nlohmann::json value = text;
    try {
        (void)value.dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// The fixed buffers of these messages used to cut a translated text at any byte.
TEST(FileIndex, MessagesCutToTheirBuffersEndOnAWholeCharacter) {
    kvtest::TempDir base("kv-reader");
    const std::string dir = record(base.path(), stream());
    removeShard(dir, 2);
    // The translator is global, so it is set just for the calls that form messages: the run note
    // during open(), the other two in the calls below. It is put back before the first ASSERT,
    // which could otherwise leave the function early and let the long texts reach later tests.
    korvessan::g_translator = longTranslations;
    Opened o = openIndex(dir);
    std::string frames, missing;
    std::vector<uint8_t> out;
    o.index.readFrames(10000, 1, out, frames);
    o.index.selectRun(7, missing);
    korvessan::g_translator = nullptr;
    ASSERT_TRUE(o.ok) << o.error;
    // 280 bytes: "2" and 92 characters of three bytes.
    std::string expected = "2";
    // 1 + 92 * 3 = 277 bytes. With one byte kept for the terminating NUL 279 fit, so character 93
    // would have only two of its three bytes and is dropped whole.
    for (int i = 0; i < 92; ++i) expected += "段";
    EXPECT_EQ(o.index.warnings, expected);
    // 200 bytes: "10000", "10001", "362" and 62 characters.
    expected = "1000010001362";
    for (int i = 0; i < 62; ++i) expected += "帧";
    EXPECT_EQ(frames, expected);
    // 120 bytes: "8", "2" and 39 characters.
    expected = "82";
    for (int i = 0; i < 39; ++i) expected += "无";
    EXPECT_EQ(missing, expected);
    for (const std::string* text : {&o.index.warnings, &frames, &missing}) EXPECT_TRUE(validUtf8(*text));
}

TEST(FileIndex, ACopyCarriesTheRecordingButNotTheCache) {
    kvtest::TempDir base("kv-reader");
    RecordingSettings settings;
    settings.compress = true;
    const std::string dir = record(base.path(), stream(), settings);
    // Gives the copy two runs to carry. Position 3 in shards is then shard 4, the last one.
    removeShard(dir, 2);
    Opened o = openIndex(dir);
    ASSERT_TRUE(o.ok) << o.error;
    readertest::OpenCounter counter;
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(o.index.readBytes(0, 10, out, error)) << error;
    EXPECT_EQ(counter.opens(), 1);

    dsp::FileIndex copy = o.index;
    EXPECT_EQ(copy.dir, o.index.dir);
    EXPECT_EQ(copy.warnings, o.index.warnings);
    EXPECT_EQ(copy.shards.size(), o.index.shards.size());
    EXPECT_EQ(copy.shards[3].blocks, o.index.shards[3].blocks);
    EXPECT_EQ(copy.runs.size(), 2u);
    EXPECT_EQ(copy.runFrames, o.index.runFrames);
    EXPECT_EQ(copy.ctx.analogNames, o.index.ctx.analogNames);
    EXPECT_EQ(copy.compression, "zstd");
    ASSERT_TRUE(copy.readBytes(0, 10, out, error)) << error;
    EXPECT_EQ(counter.opens(), 2);  // its own cache starts empty
    ASSERT_TRUE(o.index.readBytes(5, 10, out, error)) << error;
    EXPECT_EQ(counter.opens(), 2);  // the original's is untouched

    // A moved index keeps the cached block; the one it came from reads nothing.
    dsp::FileIndex moved = std::move(copy);
    ASSERT_TRUE(moved.readBytes(20, 10, out, error)) << error;
    EXPECT_EQ(counter.opens(), 2);
    EXPECT_EQ(out, slice(20, 10));
    // close() puts the moved-from index into the state of one never opened, so the refusal below
    // does not depend on what the move left behind.
    copy.close();
    EXPECT_FALSE(copy.readBytes(0, 1, out, error));
    EXPECT_EQ(error, "还没有打开任何录波目录");

    // Closing empties everything; the index opens again.
    o.index.close();
    EXPECT_EQ(o.index.dir, "");
    EXPECT_EQ(o.index.warnings, "");
    EXPECT_TRUE(o.index.shards.empty());
    EXPECT_EQ(o.index.runFrames, 0u);
    EXPECT_EQ(o.index.compression, "none");
    EXPECT_FALSE(o.index.ctx.configured);
    // The counter has run since before the close. Opening adds nothing to it, so the third open is
    // the block read, which would not happen if block 0 were still cached.
    ASSERT_TRUE(o.index.open(dir, dsp::FileIndex::WholeDirectory, error)) << error;
    ASSERT_TRUE(o.index.readBytes(5, 10, out, error)) << error;
    EXPECT_EQ(counter.opens(), 3);  // nothing of the earlier open stays cached
}

}  // namespace
