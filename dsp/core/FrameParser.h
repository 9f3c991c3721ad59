#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/ParseSink.h"

namespace dsp {

// resync's answer when the buffer holds no sync word.
constexpr uint32_t kNoSyncFound = 0xFFFFFFFFu;
constexpr uint32_t kDefaultFrameCap = 256;

// Turns whole device frames into per-channel samples and per-point digital words for one sink.
// Used by one thread at a time; steady-state parsing allocates nothing.
class FrameParser {
public:
    explicit FrameParser(const FrameLayout& layout);

    // Takes a new layout; clears the results of the last call and grows the scratch when needed.
    void setLayout(const FrameLayout& layout);
    const FrameLayout& layout() const { return layout_; }

    // The first four bytes are the sync word in the layout's byte order.
    bool looksAligned(const uint8_t* bytes, size_t length) const;
    // Smallest offset of a sync word, or kNoSyncFound.
    uint32_t resync(const uint8_t* bytes, size_t length) const;

    // Parses at most frameCap whole frames from the start of `bytes`, which must sit on a frame
    // boundary; returns the bytes consumed (0 for a short buffer or an invalid layout).
    uint32_t parse(const uint8_t* bytes, size_t length, IParseSink& sink);

    uint32_t lastFrameCount() const { return lastFrameCount_; }
    // Empty, or the validation message of the last call that failed.
    const std::string& lastError() const { return lastError_; }
    // Sample points the scratch arrays hold for one call.
    size_t scratchCapacity() const { return digitalScratch_.size(); }
    // Bytes of scratch one frame of a layout takes in a call.
    static uint64_t scratchBytesPerFrame(const FrameLayout& layout);

    // Most frames one parse call handles; the owner may change it at any time.
    uint32_t frameCap = kDefaultFrameCap;

private:
    // Sizes the scratch for frameCap frames of a valid layout.
    void prepareScratch();
    void growScratch(uint64_t samples);
    void gatherAnalog(const uint8_t* bytes, uint32_t frames, IParseSink& sink);
    void gatherDigital(const uint8_t* bytes, uint32_t frames);

    FrameLayout layout_;
    uint32_t lastFrameCount_ = 0;
    std::string lastError_;
    std::vector<float> analogScratch_;
    std::vector<uint64_t> digitalScratch_;
};

}  // namespace dsp
