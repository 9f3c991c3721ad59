#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/FrameLayout.h"

namespace dsp {

// Reads the selected analog codes and digital bits of one time point straight from a frame's bytes, by
// the frame layout: the analog block interleaved by time point or grouped by channel, byte-swapped for
// big-endian frames, the digital bytes assembled into one word in the frame's byte order.
class FrameSamples {
public:
    FrameSamples(const FrameLayout& layout, const std::vector<uint32_t>& analog, const std::vector<uint32_t>& digital)
        : wide_(layout.sampleBytes() == 4),
          bigEndian_(layout.bigEndian),
          digitalBytes_(layout.digitalBytes()),
          ratio_(layout.oversampleRatio ? layout.oversampleRatio : 1) {
        const uint64_t sampleBytes = layout.sampleBytes();
        pointStride_ = layout.interleaved ? sampleBytes * layout.analogChannels : sampleBytes;
        for (const uint32_t c : analog) {
            const uint64_t first = layout.interleaved ? c : uint64_t(c) * ratio_;
            analogAt_.push_back(layout.analogOffset() + sampleBytes * first);
        }
        for (const uint32_t b : digital) bitAt_.push_back(layout.digitalBit(b));
    }

    uint32_t pointsPerFrame() const { return ratio_; }
    size_t analogCount() const { return analogAt_.size(); }
    size_t digitalCount() const { return bitAt_.size(); }

    // The code of selected analog channel k at time point j: 16 or 32 bits as recorded, in host order.
    uint32_t code(const uint8_t* frame, size_t k, uint32_t j) const {
        const uint8_t* p = frame + analogAt_[k] + pointStride_ * j;
        if (wide_) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return bigEndian_ ? __builtin_bswap32(v) : v;
        }
        uint16_t v;
        std::memcpy(&v, p, 2);
        return bigEndian_ ? __builtin_bswap16(v) : v;
    }

    // The digital word of time point j: first byte most significant in a big-endian frame, last byte
    // most significant otherwise.
    uint64_t digitalWord(const uint8_t* frame, uint32_t j) const {
        const uint8_t* p = frame + 4 + uint64_t(digitalBytes_) * j;
        uint64_t word = 0;
        for (uint32_t i = 0; i < digitalBytes_; ++i) {
            const uint32_t shift = 8 * (bigEndian_ ? digitalBytes_ - 1 - i : i);
            word |= uint64_t(p[i]) << shift;
        }
        return word;
    }

    // Whether selected digital bit k is set in a word.
    bool bit(uint64_t word, size_t k) const { return bitAt_[k] < 64 && ((word >> bitAt_[k]) & 1u); }

private:
    bool wide_;
    bool bigEndian_;
    uint32_t digitalBytes_;
    uint32_t ratio_;
    uint64_t pointStride_ = 0;
    std::vector<uint64_t> analogAt_;  // byte offset of each selected channel's sample at point 0
    std::vector<uint32_t> bitAt_;     // position of each selected bit in the digital word
};

}  // namespace dsp
