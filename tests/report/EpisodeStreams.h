#pragma once

// Trigger episodes made the way the program makes them: frames of a known signal parsed by the frame
// parser into a real trigger recorder, which writes episode directories or hands over snapshots.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/FrameParser.h"
#include "dsp/recording/TriggerRecorder.h"

namespace kvtest {

// Two Int16 channels and eight digital bits, `ratio` sample points per frame, one frame a
// millisecond (times in ms are frame counts). Channel 0 is a square wave of `period` frames
// (1000 for its first half, 0 for the second: rising at every multiple of `period` after frame 0), channel 1 a ramp of
// the point index, the digital word the point index.
struct SquareStream {
    dsp::FrameLayout layout;
    uint64_t period = 1000;
    std::vector<uint8_t> bytes;

    SquareStream(uint64_t frames, uint64_t period_, uint32_t ratio = 1) : period(period_) {
        layout.analogChannels = 2;
        layout.digitalBits = 8;
        layout.oversampleRatio = ratio;
        for (uint64_t f = 0; f < frames; ++f) {
            bytes.insert(bytes.end(), {0x5A, 0x5A, 0x5A, 0x5A});
            for (uint32_t p = 0; p < ratio; ++p) bytes.push_back(uint8_t(f * ratio + p));
            for (uint32_t p = 0; p < ratio; ++p) {
                const uint64_t point = f * ratio + p;
                push16(f % period < period / 2 ? 1000 : 0);
                push16(int16_t(point % 30000));
            }
        }
    }

    void push16(int value) {
        const auto code = uint16_t(int16_t(value));
        bytes.push_back(uint8_t(code & 0xFF));
        bytes.push_back(uint8_t(code >> 8));
    }
};

struct HandedEpisode {
    std::string dir;
    std::shared_ptr<const dsp::TriggerEpisodeSnapshot> snapshot;
};

// Arms a trigger recorder rising through 500 on channel 0, feeds it the whole stream in parse calls of
// the parser's size, disarms it and returns what it handed over. `record` writes episode directories
// under `baseDir`, otherwise snapshots are kept for the report.
inline std::vector<HandedEpisode> captureEpisodes(
    const SquareStream& stream, const std::string& baseDir, bool record, double preMs, double postMs,
    const dsp::TriggerReportConfig& report = {},
    const std::function<void(dsp::TriggerRecorder::Config&)>& adjust = {}) {
    dsp::TriggerRecorder::Config config;
    dsp::TriggerDef rising;
    rising.channel = 0;
    rising.mode = "rising";
    rising.threshold = 500;
    config.defs = {rising};
    config.preMs = preMs;
    config.postMs = postMs;
    config.layout = stream.layout;
    config.framePeriodUs = 1000;
    config.sourceType = "scripted";
    config.channelNames = {"square", "ramp"};
    config.digitalChannelNames = {"b0"};
    config.baseDir = baseDir;
    config.namePrefix = "ep";
    config.recordData = record;
    config.report = report;
    if (!record && !(report.enabled || report.staticEnabled || report.interactiveEnabled)) config.report.enabled = true;
    if (adjust) adjust(config);
    std::vector<HandedEpisode> handed;
    dsp::TriggerRecorder recorder;
    recorder.setReportCallback([&handed](const std::string& dir, const dsp::TriggerReportConfig&,
                                         std::shared_ptr<const dsp::TriggerEpisodeSnapshot> snapshot) {
        handed.push_back({dir, std::move(snapshot)});
    });
    std::string error;
    EXPECT_TRUE(recorder.arm(config, error)) << error;
    dsp::FrameParser parser(stream.layout);
    for (size_t at = 0; at < stream.bytes.size();) {
        const uint32_t used = parser.parse(stream.bytes.data() + at, stream.bytes.size() - at, recorder);
        if (used == 0) break;
        at += used;
    }
    recorder.disarm();
    EXPECT_FALSE(recorder.failed()) << recorder.stats().error;
    return handed;
}

}  // namespace kvtest
