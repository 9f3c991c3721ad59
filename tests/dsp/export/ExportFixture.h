#pragma once

// Sources and helpers of the export tests: recordings of frames of pseudo-random bytes (every bit
// pattern a sample can have, NaN and infinities included) behind the layout's sync word, made by the
// continuous recorder or written as one hand-made shard; and the files a folder holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/JsonText.h"
#include "dsp/export/ExportCore.h"
#include "dsp/recording/Recorder.h"
#include "dsp/recording/ShardDescription.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/support/PinnedZone.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"

namespace exporttest {

namespace fs = std::filesystem;
using nlohmann::json;

inline dsp::FrameLayout layoutOf(uint32_t analog, uint32_t digitalBits, dsp::SampleType type, uint32_t ratio = 1,
                                 bool bigEndian = false, bool interleaved = true, bool msbFirst = false) {
    dsp::FrameLayout layout;
    layout.analogChannels = analog;
    layout.digitalBits = digitalBits;
    layout.sampleType = type;
    layout.oversampleRatio = ratio;
    layout.bigEndian = bigEndian;
    layout.interleaved = interleaved;
    layout.msbFirst = msbFirst;
    return layout;
}

inline std::vector<uint8_t> randomFrames(const dsp::FrameLayout& layout, size_t frames, uint32_t seed = 7) {
    std::mt19937 random(seed);
    const size_t frameBytes = layout.frameBytes();
    std::vector<uint8_t> bytes(frames * frameBytes);
    for (size_t f = 0; f < frames; ++f) {
        uint8_t* frame = bytes.data() + f * frameBytes;
        for (int i = 0; i < 4; ++i) frame[i] = uint8_t(layout.syncWord >> (8 * i));
        for (size_t i = 4; i < frameBytes; ++i) frame[i] = uint8_t(random());
    }
    return bytes;
}

// A recording of `frames` made by the continuous recorder, in one shard (or zstd blocks of 1000 bytes).
inline std::string recordFrames(const std::string& base, const dsp::FrameLayout& layout,
                                const std::vector<uint8_t>& frames, readertest::RecordingSettings settings = {}) {
    settings.shardBytes = 1ull << 30;
    return readertest::record(base, frames, settings, layout);
}

// The same as a hand-made single shard (no recorder, so any size and start time): "wave_000.dat" with
// the frames and its description, in `dir`.
struct HandShard {
    double framePeriodUs = 1000;
    uint64_t sessionStartTimePoint = 0;
    uint64_t startTimeUs = 0;
    std::vector<std::string> channelNames;
    std::vector<std::string> digitalNames;
    json extraRoot = json::object();
};

inline void writeShardDescription(const std::string& dir, const dsp::FrameLayout& layout, uint64_t rawBytes,
                                  const HandShard& shard) {
    dsp::Recorder::Config config;
    config.layout = layout;
    config.framePeriodUs = shard.framePeriodUs;
    config.sessionStartTimePoint = shard.sessionStartTimePoint;
    config.channelNames = shard.channelNames;
    config.digitalChannelNames = shard.digitalNames;
    dsp::ShardProgress progress;
    progress.rawBytes = rawBytes;
    progress.startTimeUs = shard.startTimeUs;
    std::string text, error;
    ASSERT_TRUE(dsp::dumpJson(dsp::shardDescription(config, progress, json(), shard.extraRoot), 4, text, error));
    kvtest::writeText(dir + "/wave_000.json", text);
}

inline std::string handShard(const std::string& dir, const dsp::FrameLayout& layout, const std::vector<uint8_t>& frames,
                             const HandShard& shard = {}) {
    fs::create_directories(dir);
    kvtest::writeText(dir + "/wave_000.dat", std::string(frames.begin(), frames.end()));
    writeShardDescription(dir, layout, frames.size(), shard);
    return dir;
}

// Every path below `dir`, relative and sorted: what "nothing left behind" compares.
inline std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) out.push_back(entry.path().lexically_relative(dir));
    std::sort(out.begin(), out.end());
    return out;
}

struct Outcome {
    bool ok = false;
    dsp::ExportResult result;
    std::vector<dsp::ExportProgress> progress;
};

// Runs an export on this thread; `onProgress` may act during it (cancel, create files).
inline Outcome runExport(const dsp::ExportRequest& request, std::atomic<bool>* cancel = nullptr,
                         const std::function<void(const dsp::ExportProgress&)>& onProgress = {}) {
    std::atomic<bool> never{false};
    Outcome run;
    run.result.error = "stale";
    run.result.files = {"stale"};
    run.ok = dsp::runExport(
        request, cancel ? *cancel : never,
        [&](const dsp::ExportProgress& p) {
            run.progress.push_back(p);
            if (onProgress) onProgress(p);
        },
        run.result);
    return run;
}

using kvtest::InPinnedZone;

inline std::vector<uint8_t> bytesOf(const std::string& path) { return kvtest::readBytes(path); }

}  // namespace exporttest
