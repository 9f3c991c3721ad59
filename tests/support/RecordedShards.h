#pragma once

// A recording written by the recorder itself, for tests that open one: four Int16 channels at
// 10 kHz in shards of 120 frames, so that a few hundred frames make several shards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/recording/Recorder.h"

namespace kvtest {

// Records `frames` frames of a ramp under `base`; the recording's directory.
inline std::string recordShards(const std::string& base, uint64_t frames, const std::string& prefix = "shards") {
    dsp::Recorder recorder(8 << 20);
    dsp::Recorder::Config config;
    config.baseDir = base;
    config.namePrefix = prefix;
    config.layout.analogChannels = 4;
    config.framePeriodUs = 100;
    config.shardBytes = 120 * config.layout.frameBytes();
    recorder.configure(config);
    std::string error;
    EXPECT_TRUE(recorder.start(error)) << error;
    std::vector<uint8_t> bytes;
    for (uint64_t f = 0; f < frames; ++f) {
        const uint8_t head[4] = {0x5A, 0x5A, 0x5A, 0x5A};
        bytes.insert(bytes.end(), head, head + 4);
        for (int c = 0; c < 4; ++c) {
            const int16_t v = int16_t((f % 200) * 100 - 10000 + c * 1000);
            bytes.push_back(uint8_t(v));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    recorder.onRawFrames(bytes.data(), uint32_t(bytes.size()));
    recorder.stop();
    EXPECT_FALSE(recorder.stats().failed) << recorder.stats().error;
    return recorder.stats().directory;
}

}  // namespace kvtest
