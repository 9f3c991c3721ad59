#pragma once

#include <cstdint>

#include "dsp/core/FrameLayout.h"

namespace dsp {

constexpr uint64_t kDisplayMemoryBudget = 1073741824;
constexpr uint64_t kCapacityReserveBytes = 33554432;
constexpr uint64_t kMinByteRingBytes = 8388608;

// Memory plan of a display store: how many time points per channel it keeps for a requested window
// within a memory budget, with the estimated bytes.
struct CapacityPlan {
    uint64_t pointsHeld = 0;
    double secondsHeld = 0.0;
    double minSeconds = 0.05;
    double shortSeconds = 1.0;  // min(secondsHeld, 1)
    double requestedSeconds = 10.0;
    bool limited = false;  // the budget cut the request
    double pointsPerSecond = 0.0;
    uint64_t totalBytes = 0;
    uint32_t channels = 0;  // analog channels plus derived outputs
    uint32_t derivedChannels = 0;
    uint64_t sampleBytes = 0;
    uint64_t lodBytes = 0;
    uint64_t digitalBytes = 0;
    uint64_t ringBytes = 0;
    uint64_t reserveBytes = 0;
    uint64_t plannedBytes = 0;
};

// Pure function; the empty plan when the frame rate is not positive or the oversampling is 0.
CapacityPlan planCapacity(const FrameLayout& layout, double frameRate, double requestedSeconds,
                          uint32_t derivedChannels, uint64_t budgetBytes);

}  // namespace dsp
