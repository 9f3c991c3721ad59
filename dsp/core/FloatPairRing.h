#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dsp/core/AtomicRing.h"
#include "dsp/core/WordRing.h"

namespace dsp {

// A ring of floats kept two to a 64-bit word (element 2k in the low half), so that the writer moves
// two samples per atomic store. The ring size is a power of two of at least 2, so a pair never
// straddles the end. Only the writer stores; where a push starts or ends inside a word, the writer
// keeps the other half as it is, and readers see that half unchanged either way. The whole pairs go
// through the WordRing's store.
class FloatPairRing {
    static_assert(std::endian::native == std::endian::little, "a pair is copied as one word, element 2k first");

public:
    explicit FloatPairRing(uint64_t size) : words_(size / 2), ring_(words_.get(), size / 2), size_(size) {}

    float at(uint64_t index) const {
        const uint64_t word = ring_.at(index / 2)->load(std::memory_order_relaxed);
        return std::bit_cast<float>(uint32_t(index % 2 == 0 ? word : word >> 32));
    }

    // The word holding element `index` (even) and the one after it.
    std::atomic<uint64_t>* wordsAt(uint64_t index) { return ring_.at(index / 2); }

    // Values i land on element (first + i) AND (size - 1): a half word where they start or end
    // inside one.
    void store(uint64_t first, const float* values, uint64_t count) {
        if (count == 0) return;
        if (first % 2 == 1) {
            std::atomic<uint64_t>* word = ring_.at(first / 2);
            word->store((word->load(std::memory_order_relaxed) & 0xFFFFFFFFu) | bits(*values) << 32,
                        std::memory_order_relaxed);
            ++first, ++values, --count;
        }
        ring_.store(first / 2, values, count / 2);
        if (count % 2 == 1) {
            std::atomic<uint64_t>* word = ring_.at((first + count - 1) / 2);
            word->store((word->load(std::memory_order_relaxed) & ~uint64_t(0xFFFFFFFFu)) | bits(values[count - 1]),
                        std::memory_order_relaxed);
        }
    }

    void load(uint64_t first, float* out, uint64_t count) const {
        inRingPieces(size_, first, count,
                     [&](uint64_t at, uint64_t done, uint64_t n) { loadPiece(at, out + done, n); });
    }

private:
    static uint64_t bits(float x) { return std::bit_cast<uint32_t>(x); }

    void loadPiece(uint64_t at, float* out, uint64_t count) const {
        const std::atomic<uint64_t>* word = words_.get() + at / 2;
        if (at % 2 == 1) {
            *out++ = std::bit_cast<float>(uint32_t((word++)->load(std::memory_order_relaxed) >> 32));
            --count;
        }
        const uint64_t pairs = count / 2;
        for (uint64_t i = 0; i < pairs; ++i) {
            const uint64_t pair = word[i].load(std::memory_order_relaxed);
            std::memcpy(out + 2 * i, &pair, sizeof pair);
        }
        if (count % 2 == 1)
            out[count - 1] = std::bit_cast<float>(uint32_t(word[pairs].load(std::memory_order_relaxed)));
    }

    LineArray<std::atomic<uint64_t>> words_;
    WordRing ring_;
    uint64_t size_;
};

}  // namespace dsp
