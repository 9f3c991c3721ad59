#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/core/AtomicRing.h"

namespace dsp {

// The writer of a ring of 64-bit words, the display store's one kind of ring: a channel's samples,
// two floats to a word, and each level of its pyramid, two words to a bucket. The words, a power of
// two of them from a cache line's start, belong to the ring's owner. A publication claims the places
// it replaces (RingClaim), stores, fences (streamFence) and commits the counts; publishRings runs
// those phases in that order for many writers at once.
class WordRing {
public:
    WordRing() = default;
    WordRing(std::atomic<uint64_t>* words, uint64_t size) : words_(words), mask_(size - 1) {}

    std::atomic<uint64_t>* at(uint64_t index) const { return words_ + (index & mask_); }

    // Word i of `from` lands on word (first + i) AND (size - 1); the whole cache lines among them are
    // streamed (see storeLines).
    void store(uint64_t first, const void* from, uint64_t count) const {
        const auto* bytes = static_cast<const uint8_t*>(from);
        inRingPieces(mask_ + 1, first, count, [&](uint64_t at, uint64_t done, uint64_t n) {
            copyIntoLines(words_ + at, bytes + done * sizeof(uint64_t), n);
        });
    }

private:
    std::atomic<uint64_t>* words_ = nullptr;
    uint64_t mask_ = 0;
};

// One publication for the writers at(0) .. at(count - 1): every claimRings, a fence when one raised
// a claim, every storeRings, a fence, every commitRings. A writer that claimed and fenced its stores
// before may have stored some already.
template <class At>
void publishRings(uint32_t count, At&& at) {
    bool raised = false;
    for (uint32_t i = 0; i < count; ++i) raised |= at(i).claimRings();
    if (raised) streamFence();
    for (uint32_t i = 0; i < count; ++i) at(i).storeRings();
    streamFence();
    for (uint32_t i = 0; i < count; ++i) at(i).commitRings();
}

}  // namespace dsp
