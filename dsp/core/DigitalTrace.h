#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace dsp {

// Result of an edge search: the clamped span [firstSample, endSample), the bit's level at its first
// sample, and the samples at which the bit takes a new level.
struct EdgeScan {
    bool found = false;
    uint64_t firstSample = 0;
    uint64_t endSample = 0;
    uint64_t edgesWritten = 0;
    uint64_t edgesFound = 0;  // also those that did not fit
    uint8_t initialLevel = 0;
};

// Recent digital words of the display store (one 64-bit word per sample point) in a power-of-two
// ring, with one change mask per block of 16 samples: bit b of block k's mask is set when bit b of
// some sample of the block differs from the sample before it (0 before the first sample after a
// reset). Edge searches skip blocks whose mask shows no change of the bit.
//
// One thread pushes and resets; levelAt and fetchEdges run on other threads without a lock, as for
// ChannelTrace.
class DigitalTrace {
public:
    static constexpr uint64_t kBlock = 16;

    explicit DigitalTrace(uint64_t window);

    void push(const uint64_t* words, uint64_t count);
    void reset();

    // False when bit >= 64 or the sample is not held.
    bool levelAt(uint64_t index, uint8_t bit, uint8_t& level) const;
    // Edges of `bit` in [first, end) clamped to what is held; the first `capacity` edge indices
    // go to `out` in rising order.
    EdgeScan fetchEdges(uint64_t first, uint64_t end, uint8_t bit, uint64_t* out, uint64_t capacity) const;

    uint64_t ringSize() const { return ringSize_; }
    uint64_t mask() const { return mask_; }
    // The published count (acquire); safe from any thread.
    uint64_t samplesWritten() const { return published_.load(std::memory_order_acquire); }
    uint64_t oldestHeld(uint64_t written) const { return written > ringSize_ ? written - ringSize_ : 0; }
    uint64_t wordAt(uint64_t index) const { return ring_[index & mask_].load(std::memory_order_relaxed); }
    // Ring elements for indices first .. first + count - 1, unchecked (two pieces where it wraps).
    void copyWords(uint64_t first, uint64_t count, uint64_t* out) const;
    // 0 when the ring is shorter than one block.
    uint64_t changeMaskCount() const { return maskCount_; }
    uint64_t changeMaskOf(uint64_t block) const;

private:
    bool skippable(uint64_t block, uint8_t bit) const;

    std::unique_ptr<std::atomic<uint64_t>[]> ring_;
    uint64_t ringSize_;
    uint64_t mask_;
    uint64_t written_ = 0;
    std::atomic<uint64_t> published_{0};
    std::unique_ptr<std::atomic<uint64_t>[]> masks_;
    uint64_t maskCount_;
    // Change tracking, writer only.
    uint64_t previousWord_ = 0;
    uint64_t currentBlock_ = 0;
    uint64_t currentMask_ = 0;
    bool blockStarted_ = false;
};

}  // namespace dsp
