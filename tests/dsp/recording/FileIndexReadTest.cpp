/*
 * Checks how dsp::FileIndex answers reads by byte, by frame and by block, and what a refused or
 * failed read leaves behind. A recording is written to a temporary directory and opened, and the
 * bytes read are compared with slices of the stream that went in. An OpenCounter shows the block
 * cache at work: a read that adds no open was answered from memory. Data files are opened while
 * reading, so the temporary directory must outlive the reads. The fixture at the end packs its
 * blocks with the zstd command line tool, which has to be installed.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "RecordedStreams.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/RecordingDir.h"
#include "platform/Spawn.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using readertest::RecordingSettings;

constexpr uint32_t kFrame = 22;
constexpr uint64_t kBlock = 990;  // 45 frames
constexpr uint64_t kZstdShard = 4950;

const std::vector<uint8_t>& stream() { return readertest::countingStream(); }

std::vector<uint8_t> slice(uint64_t offset, uint64_t length) { return readertest::streamSlice(offset, length); }

using readertest::OpenCounter;

// Uses EXPECT because the ASSERT macros need a function that returns void. A failed open is
// therefore recorded, and the caller goes on with an index that reads nothing.
dsp::FileIndex openOrFail(const std::string& dir) {
    dsp::FileIndex index;
    std::string error;
    EXPECT_TRUE(index.open(dir, dsp::FileIndex::WholeDirectory, error)) << error;
    return index;
}

std::string recorded(const kvtest::TempDir& base, bool compress) {
    RecordingSettings settings;
    settings.compress = compress;
    return readertest::record(base.path(), stream(), settings);
}

TEST(FileIndexRead, TheSameBlockIsDecompressedOnceAndAnEarlierOneAgain) {
    kvtest::TempDir base("kv-reader");
    const dsp::FileIndex index = openOrFail(recorded(base, true));
    OpenCounter counter;
    std::vector<uint8_t> out;
    std::string error;
    struct Step {
        uint64_t offset, length;
        int opens;  // data files opened so far
    };
    // The expected counts only fit a cache of a single block. The third step needs blocks 0 and 1
    // but adds one open, because block 0 is still held; by the fifth step block 1 has replaced it,
    // so byte 0 costs an open again. The last step covers bytes 4951 to 5940, which is the rest of
    // shard 1's block 0 and one byte of its block 1.
    const Step steps[] = {
        {0, 10, 1},                   // block 0
        {100, 10, 1},                 // block 0 again, from the cache
        {kBlock - 5, 10, 2},          // across into block 1, which stays cached
        {kBlock + 10, 5, 2},          // block 1
        {0, 5, 3},                    // block 0 is decompressed again
        {kZstdShard - 5, 10, 5},      // the last block of shard 0, then the first of shard 1
        {kZstdShard + 1, kBlock, 6},  // shard 1's blocks 0 (cached) and 1
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(index.readBytes(s.offset, s.length, out, error)) << error;
        EXPECT_EQ(out, slice(s.offset, s.length)) << s.offset;
        EXPECT_EQ(counter.opens(), s.opens) << s.offset;
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(index.blockRaw(index.shards[1], 1, error, data, size)) << error;
    EXPECT_EQ(counter.opens(), 6);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), slice(kZstdShard + kBlock, kBlock));
    ASSERT_TRUE(index.blockRaw(index.shards[4], 2, error, data, size)) << error;
    EXPECT_EQ(size, 220u);  // the last block of the recording holds the rest
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), slice(stream().size() - 220, 220));
    EXPECT_EQ(counter.opens(), 7);
}

TEST(FileIndexRead, PlainShardsAreOpenedForEveryPieceAndSelectingARunEmptiesTheCache) {
    kvtest::TempDir base("kv-reader");
    {
        const dsp::FileIndex index = openOrFail(recorded(base, false));
        OpenCounter counter;
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(index.readBytes(0, 10, out, error));
        ASSERT_TRUE(index.readBytes(0, 10, out, error));
        EXPECT_EQ(counter.opens(), 2);
        ASSERT_TRUE(index.readBytes(3900, 200, out, error));  // two shards: two opens
        EXPECT_EQ(counter.opens(), 4);
        EXPECT_EQ(out, slice(3900, 200));
    }
    dsp::FileIndex index = openOrFail(recorded(base, true));
    OpenCounter counter;
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(index.readBytes(0, 10, out, error));
    // Selects the run that is already current; block 0 is dropped from the cache all the same,
    // which makes the next read the second open.
    ASSERT_TRUE(index.selectRun(0, error));
    ASSERT_TRUE(index.readBytes(0, 10, out, error));
    EXPECT_EQ(counter.opens(), 2);
}

TEST(FileIndexRead, RangesAreCheckedAgainstTheCurrentRun) {
    kvtest::TempDir base("kv-reader");
    const dsp::FileIndex index = openOrFail(recorded(base, false));
    struct Case {
        uint64_t first, count;
        std::string error;  // empty: read
    };
    // An empty range may start at the very end, at frame 1000, but not beyond it. Frame 1001 with
    // count 0 passes the frame check and is refused by the byte check, hence a message in bytes:
    // 1001 * 22 = 22022. In the last case the product is held at the largest 64-bit value; a
    // wrapped product could fall back inside the run and read the wrong place.
    const Case frames[] = {
        {999, 1, ""},
        {0, 0, ""},
        {500, 0, ""},
        {1000, 0, ""},
        {1000, 1, "帧区间越界：要 [1000, 1001)，而这一段只有 1000 帧"},
        {998, 3, "帧区间越界：要 [998, 1001)，而这一段只有 1000 帧"},
        {0, UINT64_MAX, "帧区间越界：要 [0, 18446744073709551615)，而这一段只有 1000 帧"},
        {1001, 0, "读区间越界：从这段的第 22022 字节起要 0 字节，而这一段只有 22000 字节"},
        // So far beyond the run that the byte offset does not fit 64 bits.
        {UINT64_MAX / 2, 0, "读区间越界：从这段的第 18446744073709551615 字节起要 0 字节，而这一段只有 22000 字节"},
    };
    for (const Case& c : frames) {
        SCOPED_TRACE(c.first);
        // Filled beforehand so that the checks below show that readFrames replaces the old content
        // on success and clears it on failure.
        std::vector<uint8_t> out = {1, 2, 3};
        std::string error;
        const bool ok = index.readFrames(c.first, c.count, out, error);
        EXPECT_EQ(ok, c.error.empty());
        if (ok) {
            EXPECT_EQ(out, slice(c.first * kFrame, c.count * kFrame));
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(out.empty());
        }
    }
    // The last case would wrap if offset and length were simply added: 1 + 18446744073709551615 is
    // 0 in 64 bits, which would look like a range inside the run.
    const Case bytes[] = {
        {22000, 0, ""},
        {21990, 10, ""},
        {21990, 11, "读区间越界：从这段的第 21990 字节起要 11 字节，而这一段只有 22000 字节"},
        {22001, 0, "读区间越界：从这段的第 22001 字节起要 0 字节，而这一段只有 22000 字节"},
        {1, UINT64_MAX, "读区间越界：从这段的第 1 字节起要 18446744073709551615 字节，而这一段只有 22000 字节"},
    };
    for (const Case& c : bytes) {
        SCOPED_TRACE(c.first);
        std::vector<uint8_t> out = {1, 2, 3};
        std::string error;
        const bool ok = index.readBytes(c.first, c.count, out, error);
        EXPECT_EQ(ok, c.error.empty());
        if (ok) {
            EXPECT_EQ(out, slice(c.first, c.count));
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(FileIndexRead, AnIndexNeverOpenedReadsNothing) {
    const dsp::FileIndex index;
    std::vector<uint8_t> out = {1};
    std::string error;
    EXPECT_FALSE(index.readBytes(0, 0, out, error));
    EXPECT_EQ(error, "还没有打开任何录波目录");
    EXPECT_TRUE(out.empty());
    // No frames are asked for, so the frame check passes with a run of 0 frames and the refusal
    // comes from the byte read. One frame, as below, already fails the frame check and gets its
    // message.
    EXPECT_FALSE(index.readFrames(0, 0, out, error));
    EXPECT_EQ(error, "还没有打开任何录波目录");
    EXPECT_FALSE(index.readFrames(0, 1, out, error));
    EXPECT_EQ(error, "帧区间越界：要 [0, 1)，而这一段只有 0 帧");
    EXPECT_EQ(index.runBaseByte(), 0u);
    dsp::FileIndex changeable;
    EXPECT_FALSE(changeable.selectRun(0, error));
    EXPECT_EQ(error, "没有第 1 段（这个目录里一共 0 段）");
    const dsp::RecordShard elsewhere;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(index.blockRaw(elsewhere, 0, error, data, size));
    EXPECT_EQ(error, "内部错误：给出的分片不属于这个录波索引");
}

TEST(FileIndexRead, BlocksAreAskedForByShardAndNumber) {
    kvtest::TempDir base("kv-reader");
    const dsp::FileIndex index = openOrFail(recorded(base, true));
    // Equal in content but at another address: blockRaw takes only a shard that is an element of
    // index.shards, so callers must pass a reference to that element and not a copy.
    const dsp::RecordShard copy = index.shards[0];
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    std::string error;
    EXPECT_FALSE(index.blockRaw(copy, 0, error, data, size));
    EXPECT_EQ(error, "内部错误：给出的分片不属于这个录波索引");
    EXPECT_FALSE(index.blockRaw(index.shards[0], 5, error, data, size));
    EXPECT_EQ(error, "内部错误：分片 0 的块表没有第 5 块");
    EXPECT_TRUE(index.blockRaw(index.shards[0], 4, error, data, size)) << error;
}

TEST(FileIndexRead, ADataFileShortenedAfterOpenIsAShortRead) {
    kvtest::TempDir base("kv-reader");
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const dsp::FileIndex index = openOrFail(recorded(base, compress));
        const std::string path = index.shards[0].datPath;
        std::vector<uint8_t> out;
        std::string error;
        // In the compressed case this puts block 0 in the cache, so the failing read below has to
        // ask for another block to reach the file.
        ASSERT_TRUE(index.readBytes(0, 10, out, error)) << error;
        // The index was opened with the full file, so it still expects all the shard's bytes. The
        // 100 bytes left in the plain file cannot supply the 200 asked for, and the compressed
        // file has nothing left for block 1.
        fs::resize_file(path, compress ? 0 : 100);
        EXPECT_FALSE(index.readBytes(compress ? kBlock : 0, 200, out, error));
        EXPECT_EQ(error, compress ? "读取压缩块时字节不足（文件可能已被并发修改）：" + path
                                  : "读到的字节少于预期（文件可能已被并发修改）：" + path);
        EXPECT_TRUE(out.empty());
        if (compress) {
            // The block cached before stays usable.
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(index.blockRaw(index.shards[0], 0, error, data, size)) << error;
            EXPECT_EQ(std::vector<uint8_t>(data, data + size), slice(0, kBlock));
        }
        fs::remove(path);
        EXPECT_FALSE(index.readBytes(compress ? 2 * kBlock : 0, 1, out, error));
        EXPECT_EQ(error, "打开失败：" + path);
    }
}

TEST(FileIndexRead, ADamagedBlockFailsWithZstdsReasonEveryTimeItIsRead) {
    kvtest::TempDir base("kv-reader");
    const dsp::FileIndex index = openOrFail(recorded(base, true));
    const dsp::RecordShard& shard = index.shards[0];
    {
        // The last byte of a frame is part of its content checksum.
        std::fstream file(shard.datPath, std::ios::in | std::ios::out | std::ios::binary);
        const auto at = std::streamoff(shard.blocks[1].compOff + shard.blocks[1].compSize - 1);
        file.seekg(at);
        const char byte = char(file.get() ^ 0x01);
        // Reading moved the file position on by one, and a file stream needs a seek between
        // reading and writing anyway, so go back to the same byte.
        file.seekp(at);
        file.put(byte);
    }
    OpenCounter counter;
    std::vector<uint8_t> out;
    std::string error;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_FALSE(index.readBytes(kBlock - 10, 20, out, error));
        EXPECT_EQ(error, "解压失败：Restored data doesn't match checksum（在 " + shard.datPath + " 里第 1 块）");
        EXPECT_TRUE(out.empty());
        // Two opens in each attempt mean that the failed decompression also cost the cached block
        // 0: the second attempt has to load it again. A read that fails before decompression, as
        // with the shortened file, leaves the cache as it was.
        EXPECT_EQ(counter.opens(), 2 * attempt);  // block 0, then the damaged block once more
    }
    ASSERT_TRUE(index.readBytes(2 * kBlock, 10, out, error)) << error;
    EXPECT_EQ(out, slice(2 * kBlock, 10));
}

// A recording our writer did not make: every block compressed by the zstd tool on its own (with the
// content size, and without it as the tool writes a pipe), appended, and a description with only the
// keys that place frames.
class ToolMadeRecording : public ::testing::Test {
protected:
    static constexpr uint32_t kBlockFrames = 20;
    static constexpr size_t kToolFrames = 300;

    // Compresses the stream block by block and keeps, for each block, where it lies in the raw
    // stream and in the packed file. Nothing is described yet: a test writes wave_000.json through
    // describe() before it opens the directory. A fatal failure in here keeps the test body from
    // running.
    void SetUp() override {
        bytes_ = readertest::virtualStream(readertest::countingLayout(), kToolFrames);
        for (size_t at = 0; at < bytes_.size(); at += kBlockFrames * kFrame) {
            const size_t raw = std::min<size_t>(kBlockFrames * kFrame, bytes_.size() - at);
            const std::string input = dir_ / "block.raw";
            std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data() + at), long(raw));
            std::vector<std::string> argv = {"zstd", "-3", "--check", "-q", "-c", input};
            if (blocks_.size() % 2 == 1) argv.insert(argv.begin() + 1, "--no-content-size");
            platform::RunResult result;
            std::string error;
            ASSERT_TRUE(platform::runProgram(argv, {}, result, error)) << error;
            ASSERT_EQ(result.exitCode, 0);
            const unsigned long long contentSize = ZSTD_getFrameContentSize(result.output.data(), result.output.size());
            EXPECT_EQ(contentSize == ZSTD_CONTENTSIZE_UNKNOWN, blocks_.size() % 2 == 1);
            // comp_off is the length packed so far, so the entry has to be made before the block
            // is appended.
            blocks_.push_back({{"raw_off", at},
                               {"comp_off", packed_.size()},
                               {"raw_size", raw},
                               {"comp_size", result.output.size()}});
            packed_ += result.output;
        }
        fs::remove(dir_ / "block.raw");
        std::ofstream(dir_ / "wave_000.dat", std::ios::binary) << packed_;
    }

    // Built anew on each call, so a test can change its copy without touching the fixture.
    // comp_bytes is the sum of the comp_size values and raw_bytes that of the raw_size values,
    // which whoever changes the block table has to keep in step.
    json description() const {
        return {{"录波",
                 {{"版本", 2},
                  {"分片序号", 0},
                  {"数据文件", "wave_000.dat"},
                  {"raw_bytes", bytes_.size()},
                  {"帧数", kToolFrames},
                  {"起始全局字节", 0},
                  {"time_axis_start_offset", 0},
                  {"session_start_time_point", 0},
                  {"frame_layout",
                   {{"frame_header", 1515870810},
                    {"digital_channel_num", 8},
                    {"analog_channel_num", 4},
                    {"analog_type", "int16"},
                    {"big_endian", false},
                    {"msb_first", false},
                    {"oversample_ratio", 2},
                    {"oversample_order", "TimeMajor"},
                    {"frame_size_bytes", kFrame},
                    {"frame_period_us", 100}}},
                  {"compression",
                   {{"algo", "zstd"},
                    {"block_raw_size", kBlockFrames * kFrame},
                    {"comp_bytes", packed_.size()},
                    {"blocks", blocks_}}}}}};
    }

    void describe(const json& root) const { kvtest::writeText(dir_ / "wave_000.json", root.dump()); }

    kvtest::TempDir dir_{"kv-tool"};
    std::vector<uint8_t> bytes_;
    std::string packed_;
    json blocks_ = json::array();
};

TEST_F(ToolMadeRecording, ReadsBackExactly) {
    describe(description());
    dsp::FileIndex index;
    std::string error;
    ASSERT_TRUE(index.open(dir_.path(), dsp::FileIndex::WholeDirectory, error)) << error;
    EXPECT_EQ(index.warnings, "");
    EXPECT_EQ(index.compressionLevel, 0);  // not stated
    std::vector<uint8_t> out;
    ASSERT_TRUE(index.readFrames(0, kToolFrames, out, error)) << error;
    EXPECT_EQ(out, bytes_);
    ASSERT_TRUE(index.readFrames(13, 50, out, error)) << error;
    EXPECT_EQ(out, std::vector<uint8_t>(bytes_.begin() + 13 * kFrame, bytes_.begin() + 63 * kFrame));
}

TEST_F(ToolMadeRecording, BlocksThatDoNotDecompressToTheirTableAreRefused) {
    // Block 1 (without a content size) claims a frame more than it holds; block 2 (with one) a frame less.
    const std::string path = dir_ / "wave_000.dat";
    struct Case {
        size_t block;
        // Signed bytes added to the block's raw_size. The cast comes before the minus because
        // -kFrame on its own would be unsigned and wrap to 4294967274.
        int64_t change;
        std::string error;
    };
    const Case cases[] = {
        {1, +int64_t(kFrame), "解出来的字节数与块表不符（块表 462，实际 440）：" + path},
        {2, -int64_t(kFrame), "解压失败：Destination buffer is too small（在 " + path + " 里第 2 块）"},
    };
    for (const Case& c : cases) {
        // Changes the whole description consistently, so that open() accepts it and only
        // decompressing the block shows the mismatch. For block 1 that gives raw_size 462, later
        // raw_off values 22 higher, raw_bytes 6622 and 301 frames; for block 2 it gives 418, 22
        // lower, 6578 and 299.
        json root = description();
        json& blocks = root["录波"]["compression"]["blocks"];
        root["录波"]["compression"]["block_raw_size"] = kBlockFrames * kFrame + kFrame;
        blocks[c.block]["raw_size"] = blocks[c.block]["raw_size"].get<int64_t>() + c.change;
        for (size_t i = c.block + 1; i < blocks.size(); ++i)
            blocks[i]["raw_off"] = blocks[i]["raw_off"].get<int64_t>() + c.change;
        root["录波"]["raw_bytes"] = bytes_.size() + c.change;
        root["录波"]["帧数"] = kToolFrames + c.change / int64_t(kFrame);
        describe(root);
        dsp::FileIndex index;
        std::string error;
        ASSERT_TRUE(index.open(dir_.path(), dsp::FileIndex::WholeDirectory, error)) << error;
        std::vector<uint8_t> out;
        // The blocks before the changed one keep their offsets, so this is its first byte. Ten
        // bytes are enough, since a block is decompressed whole.
        EXPECT_FALSE(index.readBytes(c.block * kBlockFrames * kFrame, 10, out, error));
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(index.readBytes(0, 10, out, error)) << error;  // other blocks still read
    }
}

}  // namespace
