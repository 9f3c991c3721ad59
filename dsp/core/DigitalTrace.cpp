/*
 * Stores digital words in a ring and finds the samples where one bit changes level. A push first
 * folds each word's difference from its predecessor into the mask of its block, then stores the
 * words and publishes the new count. Readers take that count, clamp their span to what is held,
 * and use the masks to pass over blocks in which the bit stays constant. The change-tracking
 * members carry an unfinished block from one push to the next, so they belong to the writer.
 */
#include "dsp/core/DigitalTrace.h"

#include <algorithm>

#include "dsp/core/AtomicRing.h"

namespace dsp {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr uint64_t kBatch = 64;
// Shorter spans are scanned word by word.
constexpr uint64_t kSkipAbove = 32;

}  // namespace

DigitalTrace::DigitalTrace(uint64_t window)
    : ring_(std::make_unique<std::atomic<uint64_t>[]>(ringSizeFor(window))),
      ringSize_(ringSizeFor(window)),
      mask_(ringSize_ - 1),
      maskCount_(ringSize_ >= kBlock ? ringSize_ / kBlock : 0) {
    // Allocated here because masks_ is declared, and so initialised, before maskCount_.
    if (maskCount_ > 0) masks_ = std::make_unique<std::atomic<uint64_t>[]>(maskCount_);
}

void DigitalTrace::push(const uint64_t* words, uint64_t count) {
    if (words == nullptr || count == 0) return;
    if (maskCount_ > 0) {
        // The block's mask is kept in a register and stored when the block changes or the call ends.
        uint64_t previous = previousWord_;
        // Resumes the block the last push left open: after 5 samples, the next push adds samples 5
        // to 15 to the same mask.
        uint64_t block = currentBlock_;
        uint64_t changes = currentMask_;
        bool started = blockStarted_;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t b = (written_ + i) / kBlock;
            if (!started || b != block) {
                // The mask count is a power of two, so the AND wraps the block number: with 64
                // masks, block 70 uses element 6.
                if (started) masks_[block & (maskCount_ - 1)].store(changes, kRelaxed);
                block = b;
                changes = 0;
                started = true;
            }
            changes |= previous ^ words[i];
            previous = words[i];
        }
        masks_[block & (maskCount_ - 1)].store(changes, kRelaxed);
        previousWord_ = previous;
        currentBlock_ = block;
        currentMask_ = changes;
        blockStarted_ = true;
    }
    // Only the newest words that fit are stored. With 10 written, 100 pushed and a ring of 64,
    // storing starts at sample 46 from words + 36.
    const uint64_t kept = std::min(count, ringSize_);
    storeToRing(ring_.get(), ringSize_, written_ + count - kept, words + (count - kept), kept);
    written_ += count;
    // Release order makes the stores above visible to a reader that acquires this count.
    published_.store(written_, std::memory_order_release);
}

// The ring's words stay in place; with a count of 0 none of them is held.
void DigitalTrace::reset() {
    written_ = 0;
    published_.store(0, std::memory_order_release);
    for (uint64_t i = 0; i < maskCount_; ++i) masks_[i].store(0, kRelaxed);
    previousWord_ = 0;
    currentBlock_ = 0;
    currentMask_ = 0;
    blockStarted_ = false;
}

void DigitalTrace::copyWords(uint64_t first, uint64_t count, uint64_t* out) const {
    loadFromRing(ring_.get(), ringSize_, first, out, count);
}

uint64_t DigitalTrace::changeMaskOf(uint64_t block) const {
    return maskCount_ > 0 ? masks_[block & (maskCount_ - 1)].load(kRelaxed) : 0;
}

bool DigitalTrace::levelAt(uint64_t index, uint8_t bit, uint8_t& level) const {
    // Shifting a 64-bit word by 64 or more is undefined.
    if (bit >= 64) return false;
    const uint64_t written = samplesWritten();
    if (index >= written || index < oldestHeld(written)) return false;
    level = uint8_t((wordAt(index) >> bit) & 1);
    return true;
}

// A block's mask is trusted while no newer block has taken its element.
bool DigitalTrace::skippable(uint64_t block, uint8_t bit) const {
    const uint64_t written = samplesWritten();
    // Number of blocks begun, which needs at least one sample. With 40 samples and 2 masks it is
    // 3, so blocks 1 and 2 are trusted and block 0 has lost its element to block 2.
    const uint64_t blocks = (written - 1) / kBlock + 1;
    const bool trusted = blocks <= maskCount_ || block >= blocks - maskCount_;
    return trusted && ((changeMaskOf(block) >> bit) & 1) == 0;
}

EdgeScan DigitalTrace::fetchEdges(uint64_t first, uint64_t end, uint8_t bit, uint64_t* out, uint64_t capacity) const {
    EdgeScan scan;
    if (bit >= 64) return scan;
    if (out == nullptr) capacity = 0;
    const uint64_t written = samplesWritten();
    const uint64_t f = std::max(first, oldestHeld(written));
    const uint64_t e = std::min(end, written);
    if (f >= e) return scan;
    // The writer may have moved on since the first read of the count; if sample f is no longer
    // held, nothing is reported.
    if (f < oldestHeld(samplesWritten())) return scan;
    uint64_t level = (wordAt(f) >> bit) & 1;
    scan.found = true;
    scan.firstSample = f;
    scan.endSample = e;
    scan.initialLevel = uint8_t(level);

    const bool useMasks = maskCount_ > 0 && e - f > kSkipAbove;
    uint64_t words[kBatch];
    uint64_t next = f + 1;
    while (next < e) {
        // Only a whole block inside the span can be skipped. Its mask also compares its first
        // sample with the one before, so a clear bit means the level carries through unchanged.
        if (useMasks && next % kBlock == 0 && next + kBlock <= e && skippable(next / kBlock, bit)) {
            next += kBlock;
            continue;
        }
        const uint64_t now = samplesWritten();
        // Samples dropped from the ring during the search are passed over, and the next comparison
        // is against the last level seen.
        const uint64_t from = std::max(next, oldestHeld(now));
        if (from >= e) break;
        uint64_t to = std::min(e, from + kBatch);
        if (useMasks) to = std::min(to, (from / kBlock + 1) * kBlock);  // so that the next block may be skipped
        copyWords(from, to - from, words);
        for (uint64_t i = 0; i < to - from; ++i) {
            const uint64_t value = (words[i] >> bit) & 1;
            if (value == level) continue;
            ++scan.edgesFound;
            // Counting goes on once the output is full, so a null out, with capacity 0, still
            // yields the number of edges.
            if (scan.edgesWritten < capacity) out[scan.edgesWritten++] = from + i;
            level = value;
        }
        next = to;
    }
    return scan;
}

}  // namespace dsp
