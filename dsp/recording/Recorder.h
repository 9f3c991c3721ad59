#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/ByteRing.h"
#include "dsp/core/FrameLayout.h"
#include "dsp/core/ParseSink.h"
#include "dsp/recording/RawBlock.h"
#include "platform/OutputFile.h"

struct ZSTD_CCtx_s;

namespace dsp {

constexpr uint64_t kDefaultShardBytes = 1073741824;
constexpr uint32_t kDefaultBlockRawBytes = 262144;
constexpr uint64_t kRecorderRingBytes = 33554432;
// A shard's description is rewritten each time its raw bytes pass another multiple of this.
constexpr uint64_t kDescriptionRewriteBytes = 16ull << 20;

// Writes the raw frame stream of a run into a recording directory of shards: each a data file of raw
// bytes or independent zstd blocks and a description replaced atomically as the shard grows, so that
// nothing the description lists is ever lost. A parse sink: the parser thread only copies whole chunks
// into a ring (or drops a chunk that does not fit, and counts it); a writer thread of its own empties
// the ring to disk.
//
// Calling order: configure, start, onRawFrames …, stop; again for the next recording. configure, start,
// onRawFrames, setTriggerJson and stop come from one thread; stats from any.
class Recorder : public IParseSink {
public:
    struct Config {
        std::string baseDir;
        std::string namePrefix;
        uint64_t shardBytes = kDefaultShardBytes;
        FrameLayout layout;
        double framePeriodUs = 50.0;
        uint64_t sessionStartTimePoint = 0;  // sample points parsed in the run before the first recorded one
        std::vector<std::string> channelNames;
        std::vector<std::string> digitalChannelNames;
        std::string extraRootJson;
        std::string triggerJson;
        bool compress = false;
        int32_t compressionLevel = 3;
        uint32_t blockRawBytes = kDefaultBlockRawBytes;
        // Wall-clock time of the first frame handed over, in microseconds since 1970-01-01 UTC, for frames
        // read before they are handed over; 0: the moment the first frame arrives.
        uint64_t firstFrameTimeUs = 0;
    };

    struct Stats {
        bool running = false;
        bool failed = false;
        uint64_t rawBytes = 0;
        uint64_t compressedBytes = 0;
        uint64_t droppedBytes = 0;
        uint64_t dropEvents = 0;
        uint32_t shardsClosed = 0;
        uint32_t shardIndex = 0;
        uint64_t shardRawBytes = 0;
        std::string directory;
        std::string error;
    };

    explicit Recorder(uint64_t ringBytes);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Ignored while running.
    void configure(const Config& config);
    // Creates the recording directory and starts the writer; true with an empty `error`, or false with the
    // reason. True while already running. A failure to open the first shard shows up in stats.
    bool start(std::string& error);
    // Drains the ring to disk and ends the writer. Harmless when not running; stats stay readable.
    void stop();
    // The text under "trigger" from the next description on (at the latest the one written at close).
    void setTriggerJson(const std::string& text);
    Stats stats() const;

    const Config& config() const { return config_; }
    uint64_t ringBytes() const { return ring_.size(); }

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;
    // Analog samples are not used: taken unconverted.
    bool onAnalogRows(const AnalogRows&) override { return true; }

private:
    // Writer thread.
    void threadMain();
    bool writeRawSpan(const ByteRing::View& view, bool& wait, std::string& error);
    // Adds stored stream bytes to the counters; returns the shard's raw bytes.
    uint64_t countRaw(uint64_t bytes);
    bool ingestRaw(const uint8_t* bytes, uint64_t count, std::string& error);
    bool flushBlock(std::string& error, bool allowRotation);
    bool compressBlock(const uint8_t* bytes, uint32_t size, std::string& error);
    // After a block: the next shard once this one is full (when allowed), else a due description.
    bool afterBlock(std::string& error, bool allowRotation);
    bool noteLedger(std::string& error);
    bool rotateShard(std::string& error);
    bool openShard(std::string& error);
    bool closeShard(std::string& error);
    bool writeShardJson(std::string& error);
    void latchError(const std::string& text);
    void releaseCompression();

    Config config_;
    ByteRing ring_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> rawBytes_{0};
    std::atomic<uint64_t> compressedBytes_{0};
    std::atomic<uint64_t> droppedBytes_{0};
    std::atomic<uint64_t> dropEvents_{0};
    std::atomic<uint32_t> shardsClosed_{0};
    std::atomic<uint32_t> shardIndex_{0};
    std::atomic<uint64_t> shardRawBytes_{0};
    std::atomic<uint64_t> streamBytes_{0};

    // Fixed at start.
    uint32_t frameBytes_ = 0;
    uint64_t shardLimit_ = 0;
    uint32_t blockRawSize_ = 0;

    // The description's start time: the start moment until the first frame is taken.
    std::atomic<uint64_t> startTimeUs_{0};
    bool firstFrameSeen_ = false;  // onRawFrames' own

    // The writer's own.
    uint64_t rewriteThreshold_ = kDescriptionRewriteBytes;
    std::vector<uint8_t> oneFrame_;
    platform::OutputFile data_;
    bool shardOpen_ = false;
    std::vector<uint8_t> blockBuffer_;
    std::vector<uint8_t> compressBuffer_;
    std::vector<RawBlock> blocks_;
    uint64_t shardRawOffset_ = 0;
    uint64_t shardCompBytes_ = 0;
    ZSTD_CCtx_s* cctx_ = nullptr;

    // The directory is set by start only while no writer runs; the writer reads it without the lock.
    mutable std::mutex errorLock_;
    std::string directory_;
    std::string error_;
    std::mutex triggerLock_;
    std::string triggerJson_;

    std::thread writer_;
};

// Tooltips of the compression switch and the compression level, translated when a hook is set.
const char* compressFormatTip();
const char* compressLevelTip();

}  // namespace dsp
