#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/RunContext.h"
#include "dsp/recording/RawBlock.h"

struct ZSTD_DCtx_s;

namespace dsp {

// One usable shard of an opened recording.
struct RecordShard {
    std::string datPath;     // the recording directory, "/", the data file's name
    uint32_t index = 0;      // shard number
    uint64_t startByte = 0;  // first raw byte within the whole recorded stream
    uint64_t bytes = 0;      // usable raw bytes: what the description lists and the disk still holds
    uint64_t frames = 0;     // whole frames in `bytes`, at least 1
    uint64_t timeAxisStart = 0;
    bool compressed = false;
    std::vector<RawBlock> blocks;  // the usable block-table entries; empty when not compressed
};

// A maximal chain of shards whose bytes continue one another in the recorded stream.
struct RecordRun {
    uint32_t firstShard = 0;  // position in FileIndex::shards
    uint32_t shardCount = 0;
    uint32_t firstIndex = 0;  // shard numbers of the first and the last shard
    uint32_t lastIndex = 0;
    uint64_t startByte = 0;
    uint64_t bytes = 0;
    uint64_t frames = 0;
    uint64_t timeAxisStart = 0;
};

// The single reader of recordings: opens a recording directory (or one shard of it), checks its shards
// against each other, keeps what the disk really holds, divides it into runs and reads whole frames or
// byte ranges of the current run. Recordings are outside input: every problem is a sentence, nothing
// throws. An index serves one thread at a time and takes no lock; its reads change only the block cache.
class FileIndex {
public:
    struct TriggerSource {
        uint8_t kind = 0;  // 1 analog ("模拟"), 2 digital ("数字"), 0 anything else
        std::string kindText;
        uint32_t channel = 0;
        std::string channelName;
        std::string mode;
        bool invert = false;
        double threshold = 0.0;
    };

    // A trigger episode's description, as stored under "trigger".
    struct TriggerEpisode {
        bool present = false;  // an object of a version this program reads was found
        uint32_t version = 0;
        std::string combine;
        double preMs = 0.0;
        double postMs = 0.0;
        std::string systemTime;
        std::string closeReason;
        uint64_t hitsTotal = 0;
        uint64_t hitsOmitted = 0;
        std::vector<std::string> hits;
        uint64_t triggerFrame = 0;
        std::vector<uint64_t> hitFrames;
        std::vector<TriggerSource> sources;
    };

    // One shard description "wave_NNN.json" as read by readMeta.
    struct Meta {
        uint32_t version = 0;
        uint32_t shardIndex = 0;
        std::string dataFile;
        uint64_t rawBytes = 0;
        uint64_t frames = 0;
        uint64_t startByte = 0;
        uint64_t timeAxisStart = 0;
        uint64_t sessionStartTimePoint = 0;
        uint64_t droppedBytes = 0;
        FrameLayout layout;
        int32_t infoChannel = -1;
        uint64_t startTimeUs = 0;
        double framePeriodUs = 0.0;
        std::vector<std::string> channelNames;
        std::vector<std::string> digitalChannelNames;
        std::string layoutJson;   // the root's "画布布局", compact
        std::string sourceLabel;  // from the root's "硬件配置"
        std::string derivedJson;  // the root's "派生信号", compact
        TriggerEpisode trigger;
        std::string triggerKey;   // compared across shards
        std::string triggerNote;  // a trigger object of a newer version
        std::string compression = "none";
        int32_t compressionLevel = 0;
        uint32_t blockRawSize = 0;
        uint64_t compBytes = 0;
        std::vector<RawBlock> blocks;
    };

    // Unscoped so that both FileIndex::WholeDirectory and FileIndex::OpenScope::WholeDirectory name it.
    enum OpenScope : uint8_t {
        WholeDirectory = 0,  // every shard of the directory
        SelectedShard = 1,   // only the shard whose file was given
    };

    // Copyable and movable: a copy carries the recording's description, not the decompression context
    // or the cached block, and creates its own context on first use.

    // `path` is a recording directory or a file inside one. Starts with close(); false with one sentence
    // in `error`; the notes of the open are in `warnings`.
    bool open(const std::string& path, OpenScope scope, std::string& error);
    void close();

    // Makes run `index` (0-based) current; frame 0 is then its first frame.
    bool selectRun(uint64_t index, std::string& error);
    // The current run's first byte within the recorded stream; 0 without a run.
    uint64_t runBaseByte() const;
    // Frames [first, first + count) of the current run, back to back as recorded.
    bool readFrames(uint64_t first, uint64_t count, std::vector<uint8_t>& out, std::string& error) const;
    // Raw bytes [offset, offset + length) of the current run.
    bool readBytes(uint64_t offset, uint64_t length, std::vector<uint8_t>& out, std::string& error) const;
    // The raw bytes of block `block` of `shard` (an element of `shards`); valid until the next read,
    // selectRun, open or close on this index.
    bool blockRaw(const RecordShard& shard, uint64_t block, std::string& error, const uint8_t*& data,
                  uint32_t& size) const;

    // Reads and checks one shard description; on false `meta` is partly filled and not to be used.
    static bool readMeta(const std::string& path, Meta& meta, std::string& error);

    std::string dir;
    std::string warnings;  // the notes of the last open, joined by "；"
    RunContext ctx;        // its analog names have "CH" and the channel's number for an unnamed channel
    // The analog names as the description stores them, extended with empty names to the channel count.
    std::vector<std::string> storedAnalogNames;
    std::vector<RecordShard> shards;
    std::vector<RecordRun> runs;
    uint64_t currentRun = 0;
    bool singleShard = false;
    RecordRun noRun;  // stands for the current run while there is none
    uint64_t runBytes = 0;
    uint64_t runFrames = 0;
    uint64_t runTimeAxisStart = 0;
    uint64_t startTimeUs = 0;
    // The first description's session start point: the time-axis point recorded at `startTimeUs`.
    uint64_t sessionStartTimePoint = 0;
    uint64_t droppedBytes = 0;
    std::string layoutJson;
    std::string sourceLabel;
    std::string derivedJson;
    TriggerEpisode episode;
    std::string triggerKey;
    bool compressed = false;
    std::string compression = "none";
    int32_t compressionLevel = 0;

private:
    struct FreeDCtx {
        void operator()(ZSTD_DCtx_s* context) const;
    };
    // The decompression context and the one-block cache: not part of the recording's description, so a
    // copy starts with neither; a move takes both and leaves the source without a cached block.
    struct BlockCache {
        std::unique_ptr<ZSTD_DCtx_s, FreeDCtx> dctx;  // created by the first block read
        int64_t shard = -1;                           // position in `shards`; -1 = no block
        int64_t block = -1;
        std::vector<uint8_t> data;

        BlockCache() = default;
        BlockCache(const BlockCache&) {}
        BlockCache& operator=(const BlockCache&) {
            drop();
            return *this;
        }
        BlockCache(BlockCache&& other) noexcept;
        BlockCache& operator=(BlockCache&& other) noexcept;
        void drop();
    };

    void applyRun();
    bool buildContext(const Meta& meta, std::string& error);
    uint32_t frameBytes() const;
    const RecordRun& current() const;
    bool blockAt(size_t shard, size_t block, std::string& error) const;

    mutable BlockCache cache_;
};

}  // namespace dsp
