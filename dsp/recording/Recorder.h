#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/ParseSink.h"

namespace dsp {

constexpr uint64_t kDefaultShardBytes = 1073741824;
constexpr uint32_t kDefaultBlockRawBytes = 262144;
constexpr uint64_t kRecorderRingBytes = 33554432;

// Writes the raw frame stream of a run into a recording directory. A parse sink: while running it
// takes whole raw frames; analog and digital samples are of no interest to it.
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
    bool start(std::string& error);
    // Harmless when not running.
    void stop();
    // Callable from any thread.
    Stats stats() const;

    const Config& config() const { return config_; }
    uint64_t ringBytes() const { return ringBytes_; }

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;

private:
    uint64_t ringBytes_;
    Config config_;
    std::atomic<bool> running_{false};
};

}  // namespace dsp
