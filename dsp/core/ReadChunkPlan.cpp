/*
 * Settles the frames per read first, from the user's count or a sixtieth of the frame rate, then
 * derives bytes, read rate and flags from that final number.
 */
#include "dsp/core/ReadChunkPlan.h"

#include <algorithm>
#include <cmath>

namespace dsp {

ReadChunkPlan planReadChunk(double frameRate, uint32_t frameBytes, uint32_t deviceChunkLimit, uint32_t userFrames) {
    ReadChunkPlan plan;
    const bool ratePositive = frameRate > 0.0;
    if (userFrames != 0) {
        plan.reason = ReadChunkReason::User;
        plan.framesPerRead = std::min(userFrames, kMaxFramesPerRead);
    } else if (ratePositive) {
        // Kept in double until it is known to be small: a huge rate must not overflow the conversion.
        const double perSixtieth = std::floor(frameRate / 60.0);
        // A rate under 60 frames per second keeps the default of one frame.
        if (perSixtieth >= 1.0) {
            uint64_t frames = perSixtieth > double(UINT32_MAX) ? UINT32_MAX : uint64_t(perSixtieth);
            if (frameBytes != 0 && deviceChunkLimit != 0) {
                // One frame at least, even when it exceeds the limit; overDeviceLimit then tells.
                // At 48000 frames per second, 1000-byte frames and a limit of 16384 turn 800
                // frames into 16.
                const uint64_t fit = std::max<uint64_t>(deviceChunkLimit / frameBytes, 1);
                if (fit < frames) {
                    frames = fit;
                    plan.reason = ReadChunkReason::DeviceLimit;
                }
            }
            if (frames > kMaxFramesPerRead) {
                frames = kMaxFramesPerRead;
                plan.reason = ReadChunkReason::Capped;
            }
            plan.framesPerRead = uint32_t(frames);
        }
    }
    plan.bytesPerRead = uint64_t(plan.framesPerRead) * frameBytes;
    // framesPerRead is at least 1 on every path, so the division is defined.
    plan.readsPerSecond = ratePositive ? frameRate / plan.framesPerRead : 0.0;
    plan.slow = plan.readsPerSecond > 0.0 && plan.readsPerSecond < 30.0;
    plan.overDeviceLimit = deviceChunkLimit != 0 && deviceChunkLimit < plan.bytesPerRead;
    return plan;
}

}  // namespace dsp
