#pragma once

#include <cstdint>
#include <string>

namespace dsp {

// Statistics snapshot, taken once per interface frame.
struct RunStats {
    uint8_t state = 0;    // published EngineState
    uint64_t frames = 0;  // parsed into the sinks since the last apply, warm-up excluded
    uint64_t samplePoints = 0;
    uint64_t ringStalls = 0;      // failed ring writes of the reader
    uint64_t resyncs = 0;         // after the first eight
    uint64_t initialResyncs = 0;  // among the first eight
    uint64_t droppedBytes = 0;
    uint64_t warmupDiscarded = 0;
    uint64_t warmupRemaining = 0;
    uint64_t copiedFrames = 0;  // parsed from a copy because they straddled the ring's end
    // Since the previous call:
    double frameRate = 0.0;
    double readerLoad = 0.0;    // busy ms per second
    double parserLoad = 0.0;    // busy ms per second
    double peakRingFill = 0.0;  // 0..1
    std::string lastError;
};

}  // namespace dsp
