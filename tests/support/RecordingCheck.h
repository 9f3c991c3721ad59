/*
 * Turns a recording folder into one Recording and reports broken rules as test failures as it
 * goes. readRecording drives the rest: it first collects the description files by number, then
 * walks them in ascending order, loading the data file that belongs to each number. Two running
 * positions tie the walk together, one across the shards in uncompressed bytes and one pair inside
 * a compressed shard. Most checks record a failure and carry on, so a returned Recording may be
 * partial and the test's failure state has to be considered with it.
 */
#pragma once

// An independent reader of recording directories, written from the format's rules rather than from the
// recorder: it lists the shard pairs, parses each description with the JSON library directly, checks
// every rule that lets a reader place frames (numbering, offsets between shards, frame counts, block
// tables adding up, data files covering what the descriptions list) and rebuilds the recorded stream,
// decompressing blocks in process or through the zstd command-line tool. Broken rules are test failures.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/Spawn.h"

namespace kvtest {

// Selects the decoder in decompressBlock: the linked zstd library, or the zstd program run on a
// scratch file.
enum class Decompress { InProcess, ZstdTool };

// Sizes and offsets are in bytes. The raw offset counts from the start of the shard's uncompressed
// data, the comp offset from the start of its data file.
struct RecordedBlock {
    uint64_t rawOff = 0, compOff = 0, rawSize = 0, compSize = 0;
};

struct RecordedShard {
    uint32_t index = 0;
    // Position in the uncompressed stream of the whole recording, not in the shard's data file.
    uint64_t startByte = 0;
    uint64_t rawBytes = 0;
    bool compressed = false;
    // Stays empty for an uncompressed shard, and leaves out blocks that reach past the end of the
    // data file.
    std::vector<RecordedBlock> blocks;
    nlohmann::json description;
};

struct Recording {
    std::vector<RecordedShard> shards;
    std::vector<uint8_t> stream;  // every byte the descriptions list, in stream order
    // Taken from the first shard; zero when the folder holds no description.
    uint64_t frameBytes = 0;
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
    // A file that can't be opened gives an empty vector, which then fails the caller's JSON parse
    // or its coverage check.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frame size by the layout's rule.
inline uint64_t frameSizeOf(const nlohmann::json& layout) {
    const std::string type = layout.at("analog_type").get<std::string>();
    const uint64_t sampleBytes = (type == "Int16" || type == "Uint16") ? 2 : 4;
    // The 4 bytes count once per frame, while the samples repeat by the oversample ratio; digital
    // channels take one bit each. With ratio 4, 16 digital and 4 Int16 channels: 4 + 4 * (16 / 8 +
    // 4 * 2) = 44 bytes.
    return 4 + layout.at("oversample_ratio").get<uint64_t>() *
                   (layout.at("digital_channel_num").get<uint64_t>() / 8 +
                    layout.at("analog_channel_num").get<uint64_t>() * sampleBytes);
}

// The block through `zstd -d`, as a file of its own.
inline std::vector<uint8_t> zstdToolDecompress(const uint8_t* data, size_t size, const std::string& scratch) {
    {
        // The inner scope closes the stream, so the bytes are in the file before the tool reads
        // it.
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    platform::RunResult result;
    std::string error;
    if (!platform::runProgram({"zstd", "-d", "-c", "-q", scratch}, {}, result, error) || result.exitCode != 0) {
        ADD_FAILURE() << "zstd -d failed: " << error << " exit " << result.exitCode;
        return {};
    }
    return std::vector<uint8_t>(result.output.begin(), result.output.end());
}

// A missing checksum is reported without stopping the decoding; failures after that return an
// empty vector, which the caller's size check also catches. The scratch path is used by the tool
// route alone.
inline std::vector<uint8_t> decompressBlock(const uint8_t* data, size_t size, Decompress how,
                                            const std::string& scratch) {
    // Frame header descriptor: bit 2 is the content checksum flag.
    if (size < 5 || (data[4] & 0x04) == 0) {
        // The descriptor follows the 4-byte magic number, so the size test has to come first to
        // keep data[4] in bounds.
        ADD_FAILURE() << "block without a content checksum";
    }
    if (how == Decompress::ZstdTool) return zstdToolDecompress(data, size, scratch);
    const unsigned long long contentSize = ZSTD_getFrameContentSize(data, size);
    // Both special values are huge numbers, so they must be ruled out before the size is used to
    // allocate the output.
    if (contentSize == ZSTD_CONTENTSIZE_ERROR || contentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
        ADD_FAILURE() << "block is no zstd frame with a content size";
        return {};
    }
    std::vector<uint8_t> out(static_cast<size_t>(contentSize));
    const size_t got = ZSTD_decompress(out.data(), out.size(), data, size);
    if (ZSTD_isError(got) || got != out.size()) {
        ADD_FAILURE() << "block does not decompress: " << (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short");
        return {};
    }
    return out;
}

// Keys read with at() throw when absent, and that exception leaves this function; only a failed
// JSON parse is caught here.
inline Recording readRecording(const std::string& dir, Decompress how = Decompress::InProcess) {
    namespace fs = std::filesystem;
    Recording recording;
    // Directory order is unspecified; the numeric key puts 1000 after 999, where sorting by name
    // would not.
    std::map<uint32_t, std::string> descriptions;
    const std::regex shardName(R"(wave_(\d{3,})\.(json|dat))");
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (!std::regex_match(name, m, shardName)) {
            // Temporary files are tolerated, including the block.tmp that the tool route writes
            // into this same folder.
            if (name.size() < 4 || name.substr(name.size() - 4) != ".tmp") {
                ADD_FAILURE() << "stray file " << name;
            }
            continue;
        }
        const uint32_t index = uint32_t(std::stoul(m[1]));
        // Numbers are padded to three digits and no further: 007 and 1000 pass, 0007 fails.
        // Otherwise 007 and 0007 would claim the same map key.
        if (m[1].length() > 3 && m[1].str()[0] == '0') {
            ADD_FAILURE() << "over-padded name " << name;
        }
        if (m[2] == "json") descriptions[index] = entry.path().string();
    }
    uint64_t streamAt = 0;
    uint32_t expected = 0;
    for (const auto& [index, path] : descriptions) {
        SCOPED_TRACE(path);
        // Numbering starts at 0. The counter moves on by one per shard, so after a gap the later
        // shards fail as well.
        EXPECT_EQ(index, expected++) << "shard numbers have a gap";
        RecordedShard shard;
        const std::vector<uint8_t> text = readBytes(path);
        try {
            shard.description = nlohmann::json::parse(text.begin(), text.end());
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << "description is not whole JSON: " << e.what();
            // Without a description the next shard's start can't be checked, so the shards read so
            // far are returned.
            return recording;
        }
        if (!text.empty()) {
            EXPECT_NE(text.back(), '\n');
        }
        const nlohmann::json& r = shard.description.at("录波");
        char dataName[32];
        std::snprintf(dataName, sizeof dataName, "wave_%03u.dat", index);
        EXPECT_EQ(r.at("版本"), 2);
        EXPECT_EQ(r.at("分片序号"), index);
        EXPECT_EQ(r.at("数据文件"), dataName);
        const uint64_t frameBytes = frameSizeOf(r.at("frame_layout"));
        EXPECT_EQ(r.at("frame_layout").at("frame_size_bytes"), frameBytes);
        if (recording.frameBytes == 0) recording.frameBytes = frameBytes;
        EXPECT_EQ(frameBytes, recording.frameBytes);
        shard.index = index;
        shard.rawBytes = r.at("raw_bytes").get<uint64_t>();
        shard.startByte = r.at("起始全局字节").get<uint64_t>();
        EXPECT_EQ(shard.startByte, streamAt) << "the shard does not continue the one before";
        EXPECT_EQ(shard.rawBytes % frameBytes, 0u);
        EXPECT_EQ(r.at("帧数"), shard.rawBytes / frameBytes);
        EXPECT_EQ(r.at("起始帧序号"), shard.startByte / frameBytes);
        // Counted in samples rather than frames. With ratio 4, 44-byte frames, start byte 4400 and
        // session start 1000: 4 * 100 + 1000 = 1400.
        EXPECT_EQ(r.at("time_axis_start_offset"),
                  r.at("frame_layout").at("oversample_ratio").get<uint64_t>() * (shard.startByte / frameBytes) +
                      r.at("session_start_time_point").get<uint64_t>());
        if (r.contains("开始时间_us")) {
            EXPECT_GT(r.at("开始时间_us").get<uint64_t>(), 0u);
        }

        const std::vector<uint8_t> data = readBytes(dir + "/" + dataName);
        const nlohmann::json& compression = r.at("compression");
        shard.compressed = compression.at("algo") == "zstd";
        if (!shard.compressed) {
            EXPECT_EQ(compression, nlohmann::json({{"algo", "none"}}));
            EXPECT_GE(data.size(), shard.rawBytes) << "the data file does not cover the description";
            // The data file may be longer than described; the surplus stays out of the stream, and
            // a short file gives what it has.
            const size_t take = size_t(std::min<uint64_t>(shard.rawBytes, data.size()));
            recording.stream.insert(recording.stream.end(), data.begin(), data.begin() + long(take));
        } else {
            const uint64_t blockRaw = compression.at("block_raw_size").get<uint64_t>();
            const uint64_t compBytes = compression.at("comp_bytes").get<uint64_t>();
            EXPECT_EQ(blockRaw % frameBytes, 0u);
            EXPECT_GE(data.size(), compBytes) << "the data file does not cover the description";
            uint64_t rawSum = 0, compSum = 0;
            for (const nlohmann::json& b : compression.at("blocks")) {
                RecordedBlock block{b.at("raw_off"), b.at("comp_off"), b.at("raw_size"), b.at("comp_size")};
                // Blocks must lie back to back in both spaces: raw sizes 880 and 440 need raw
                // offsets 0 and 880, and must add up to 1320 raw bytes.
                EXPECT_EQ(block.rawOff, rawSum);
                EXPECT_EQ(block.compOff, compSum);
                EXPECT_GT(block.rawSize, 0u);
                EXPECT_LE(block.rawSize, blockRaw);
                EXPECT_EQ(block.rawSize % frameBytes, 0u);
                rawSum += block.rawSize;
                compSum += block.compSize;
                // The sums have already advanced, so one block cut off by a short file doesn't
                // upset the offset checks of those after it.
                if (block.compOff + block.compSize > data.size()) continue;
                const std::vector<uint8_t> raw =
                    decompressBlock(data.data() + block.compOff, size_t(block.compSize), how, dir + "/block.tmp");
                EXPECT_EQ(raw.size(), block.rawSize);
                recording.stream.insert(recording.stream.end(), raw.begin(), raw.end());
                shard.blocks.push_back(block);
            }
            EXPECT_EQ(rawSum, shard.rawBytes);
            EXPECT_EQ(compSum, compBytes);
            std::error_code ec;
            // The error code form doesn't throw when the file is absent, as it is after in-process
            // decoding.
            fs::remove(dir + "/block.tmp", ec);
        }
        // Advances by the described size, not the decoded one, so a damaged block doesn't shift
        // the expected start of the next shard.
        streamAt += shard.rawBytes;
        recording.shards.push_back(std::move(shard));
    }
    return recording;
}

}  // namespace kvtest
