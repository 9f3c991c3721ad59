#pragma once

// Recordings for the reader's tests: the virtual device's counter pattern (every sample point distinct),
// written by the continuous recorder as a normal recording would be.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/core/FrameParser.h"
#include "dsp/recording/Recorder.h"
#include "dsp/recording/RecordingDir.h"
#include "dsp/sources/VirtualDevice.h"
#include "platform/FileFaults.h"

namespace readertest {

// Four Int16 channels and eight digital bits, two sample points per frame: 22-byte frames, so neither
// the shard nor the block sizes below are whole frames until the recorder cuts them down.
inline dsp::FrameLayout countingLayout() {
    dsp::FrameLayout layout;
    layout.analogChannels = 4;
    layout.digitalBits = 8;
    layout.oversampleRatio = 2;
    return layout;
}

inline std::vector<uint8_t> virtualStream(const dsp::FrameLayout& layout, size_t frames) {
    dsp::VirtualDevice::Config config;
    config.layout = layout;
    config.freeRun = true;
    config.counterPattern = true;
    config.framesPerRead = 4096;
    dsp::VirtualDevice device;
    device.configure(config);
    std::string error;
    EXPECT_TRUE(device.open(error)) << error;
    std::vector<uint8_t> bytes(frames * layout.frameBytes());
    for (size_t at = 0; at < bytes.size();) {
        uint32_t got = 0;
        if (!device.read(bytes.data() + at, uint32_t(std::min<size_t>(bytes.size() - at, 1 << 20)), got, 20)) break;
        at += got;
    }
    device.close();
    return bytes;
}

// The stream most tests record: 1000 frames of the counting layout.
constexpr size_t kStreamFrames = 1000;

inline const std::vector<uint8_t>& countingStream() {
    static const std::vector<uint8_t> bytes = virtualStream(countingLayout(), kStreamFrames);
    return bytes;
}

inline std::vector<uint8_t> streamSlice(uint64_t offset, uint64_t length) {
    const std::vector<uint8_t>& bytes = countingStream();
    return std::vector<uint8_t>(bytes.begin() + long(offset), bytes.begin() + long(offset + length));
}

// Counts the data files opened for reading while it lives.
class OpenCounter {
public:
    OpenCounter() {
        opens() = 0;
        platform::setFileFaultHook(count);
    }
    ~OpenCounter() { platform::setFileFaultHook(nullptr); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    static std::atomic<int>& opens() {
        static std::atomic<int> value{0};
        return value;
    }

private:
    static int count(platform::FileStep step, const std::string&, uint64_t) {
        if (step == platform::FileStep::OpenInput) ++opens();
        return 0;
    }
};

struct RecordingSettings {
    bool compress = false;
    uint64_t shardBytes = 4000;
    uint32_t blockBytes = 1000;
    std::string extraRootJson;
    std::string triggerJson;
    std::vector<std::string> channelNames = {"ua", "ub"};
    std::vector<std::string> digitalNames = {"run"};
    double framePeriodUs = 100;
    uint64_t sessionStartTimePoint = 1000;
};

// Records `stream` into a new directory below `base` and returns that directory.
inline std::string record(const std::string& base, const std::vector<uint8_t>& stream,
                          const RecordingSettings& settings = {}, const dsp::FrameLayout& layout = countingLayout()) {
    dsp::Recorder recorder(dsp::kRecorderRingBytes);
    dsp::Recorder::Config config;
    config.baseDir = base;
    config.namePrefix = "reader";
    config.layout = layout;
    config.framePeriodUs = settings.framePeriodUs;
    config.sessionStartTimePoint = settings.sessionStartTimePoint;
    config.shardBytes = settings.shardBytes;
    config.compress = settings.compress;
    config.compressionLevel = 3;
    config.blockRawBytes = settings.blockBytes;
    config.extraRootJson = settings.extraRootJson;
    config.triggerJson = settings.triggerJson;
    config.channelNames = settings.channelNames;
    config.digitalChannelNames = settings.digitalNames;
    recorder.configure(config);
    std::string error;
    EXPECT_TRUE(recorder.start(error)) << error;
    // Chunks of 37 frames, as a parser hands them over.
    const size_t chunk = 37 * layout.frameBytes();
    for (size_t at = 0; at < stream.size(); at += chunk)
        recorder.onRawFrames(stream.data() + at, uint32_t(std::min(chunk, stream.size() - at)));
    recorder.stop();
    const dsp::Recorder::Stats stats = recorder.stats();
    EXPECT_FALSE(stats.failed) << stats.error;
    EXPECT_EQ(stats.rawBytes, stream.size());
    return stats.directory;
}

// Removes both files of a shard, so that the recording falls into runs.
inline void removeShard(const std::string& dir, uint32_t shard) {
    std::filesystem::remove(dir + dsp::shardFileName(shard, ".json"));
    std::filesystem::remove(dir + dsp::shardFileName(shard, ".dat"));
}

// Every sample point of a stream as the live parser delivers it: one list per analog channel and the
// digital words.
struct ParsedStream : dsp::IParseSink {
    std::vector<std::vector<float>> analog;
    std::vector<uint64_t> digital;

    ParsedStream(const dsp::FrameLayout& layout, const std::vector<uint8_t>& bytes) : analog(layout.analogChannels) {
        dsp::FrameParser parser(layout);
        for (size_t at = 0; at < bytes.size();) {
            const uint32_t used = parser.parse(bytes.data() + at, bytes.size() - at, *this);
            if (used == 0) break;
            at += used;
        }
    }
    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override {
        analog[channel].insert(analog[channel].end(), samples, samples + count);
    }
    void onDigital(const uint64_t* words, uint32_t count) override {
        digital.insert(digital.end(), words, words + count);
    }
    void onRawFrames(const uint8_t*, uint32_t) override {}
};

}  // namespace readertest
