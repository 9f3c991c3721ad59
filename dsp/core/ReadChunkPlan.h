#pragma once

#include <cstdint>

namespace dsp {

// How the frames per read were chosen.
enum class ReadChunkReason : uint8_t { User = 0, Automatic = 1, DeviceLimit = 2, Capped = 3 };

constexpr uint32_t kMaxFramesPerRead = 4096;

struct ReadChunkPlan {
    uint32_t framesPerRead = 1;
    uint64_t bytesPerRead = 0;
    double readsPerSecond = 0.0;  // 0 when the frame rate is not positive
    ReadChunkReason reason = ReadChunkReason::Automatic;
    bool slow = false;             // fewer than 30 reads per second
    bool overDeviceLimit = false;  // one read asks for more than the device takes at once
};

// Frames one device read asks for: about 60 reads per second unless the user set a count,
// lowered to the device's chunk limit (0: none) and capped at kMaxFramesPerRead.
ReadChunkPlan planReadChunk(double frameRate, uint32_t frameBytes, uint32_t deviceChunkLimit, uint32_t userFrames);

}  // namespace dsp
