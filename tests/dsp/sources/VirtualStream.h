#pragma once

// Test helpers: read frames from a virtual device and parse them with the engine's frame parser.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/core/FrameParser.h"
#include "dsp/sources/VirtualDevice.h"

namespace vstream {

// Everything the parser delivers, appended call after call.
struct Capture : dsp::IParseSink {
    std::vector<std::vector<float>> analog;
    std::vector<uint64_t> digital;

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override {
        if (analog.size() <= channel) analog.resize(channel + 1u);
        analog[channel].insert(analog[channel].end(), samples, samples + count);
    }
    void onDigital(const uint64_t* words, uint32_t count) override {
        digital.insert(digital.end(), words, words + count);
    }
    void onRawFrames(const uint8_t*, uint32_t) override {}
};

inline dsp::VirtualDevice::Config freeRunConfig(const dsp::FrameLayout& layout, double framePeriodUs = 100) {
    dsp::VirtualDevice::Config config;
    config.layout = layout;
    config.framePeriodUs = framePeriodUs;
    config.framesPerRead = 1u << 20;
    config.freeRun = true;
    return config;
}

// Reads exactly `frames` frames in one call of a free-running device.
inline std::vector<uint8_t> readFrames(dsp::VirtualDevice& device, const dsp::FrameLayout& layout, uint32_t frames) {
    std::vector<uint8_t> bytes(frames * layout.frameBytes());
    uint32_t got = 0;
    EXPECT_TRUE(device.read(bytes.data(), static_cast<uint32_t>(bytes.size()), got, 20));
    EXPECT_EQ(got, bytes.size());
    bytes.resize(got);
    return bytes;
}

// Parses a stream that must start on a frame boundary and hold whole frames only.
inline Capture parse(const dsp::FrameLayout& layout, const std::vector<uint8_t>& bytes) {
    dsp::FrameParser parser(layout);
    parser.frameCap = 1u << 20;
    Capture capture;
    EXPECT_TRUE(parser.looksAligned(bytes.data(), bytes.size()));
    size_t at = 0;
    while (at < bytes.size()) {
        const uint32_t used = parser.parse(bytes.data() + at, bytes.size() - at, capture);
        EXPECT_GT(used, 0u) << parser.lastError();
        if (used == 0) break;
        at += used;
    }
    return capture;
}

// The bytes of one analog channel's slots, exactly as they stand on the wire, in stream order.
inline std::vector<uint8_t> slotBytes(const dsp::FrameLayout& layout, const std::vector<uint8_t>& bytes,
                                      uint32_t channel) {
    const uint64_t frameBytes = layout.frameBytes();
    const uint32_t ratio = layout.oversampleRatio;
    const uint32_t size = layout.sampleBytes();
    std::vector<uint8_t> out;
    for (uint64_t frame = 0; frame + frameBytes <= bytes.size(); frame += frameBytes) {
        for (uint32_t p = 0; p < ratio; ++p) {
            const uint64_t slot =
                layout.interleaved ? uint64_t(p) * layout.analogChannels + channel : uint64_t(channel) * ratio + p;
            const uint8_t* at = bytes.data() + frame + layout.analogOffset() + slot * size;
            out.insert(out.end(), at, at + size);
        }
    }
    return out;
}

}  // namespace vstream
