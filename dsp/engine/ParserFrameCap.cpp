/*
 * Works out how many frames one parse call may take, as the smallest of several limits expressed
 * in frames.
 */
#include "dsp/engine/ParserFrameCap.h"

#include <algorithm>

#include "dsp/core/FrameParser.h"
#include "dsp/engine/ApplyChecks.h"

namespace dsp {

namespace {

constexpr uint32_t kMinFrameCap = 256;
constexpr uint32_t kMaxFrameCap = 16384;
constexpr uint32_t kPlannedPoints = 65536;

}  // namespace

uint32_t configuredFrameCap(uint32_t oversampleRatio) {
    // A ratio of 16 gives 65536 / 16 = 4096 frames. A ratio of 1 is cut to 16384, and 1024 gives
    // 64, which is raised to 256.
    return std::clamp(kPlannedPoints / std::max<uint32_t>(oversampleRatio, 1), kMinFrameCap, kMaxFrameCap);
}

uint32_t parserFrameCap(const FrameLayout& layout, uint64_t storeWindow, uint64_t recorderRingBytes) {
    const uint64_t points = std::max<uint32_t>(layout.oversampleRatio, 1);
    const uint64_t bounds[] = {
        configuredFrameCap(layout.oversampleRatio),
        storeWindow / points,
        recorderChunkFrames(recorderRingBytes, layout.frameBytes()),
        kParserScratchBytes / std::max<uint64_t>(FrameParser::scratchBytesPerFrame(layout), 1),
    };
    return uint32_t(std::max<uint64_t>(*std::min_element(std::begin(bounds), std::end(bounds)), 1));
}

}  // namespace dsp
