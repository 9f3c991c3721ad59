#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dsp {

// Helpers for the power-of-two rings of the display store, whose elements are single-word atomics
// so that lock-free readers never race the writer. Relaxed accesses compile to plain moves.

// The smallest power of two not below the window, at least 2.
inline uint64_t ringSizeFor(uint64_t window) { return std::bit_ceil(std::max<uint64_t>(window, 2)); }

// Stores count values so that value i lands on element (first + i) AND (size - 1), in two pieces
// where the ring wraps.
template <class T>
void storeToRing(std::atomic<T>* ring, uint64_t size, uint64_t first, const T* values, uint64_t count) {
    const uint64_t at = first & (size - 1);
    const uint64_t firstPiece = std::min(count, size - at);
    for (uint64_t i = 0; i < firstPiece; ++i) ring[at + i].store(values[i], std::memory_order_relaxed);
    for (uint64_t i = firstPiece; i < count; ++i) ring[i - firstPiece].store(values[i], std::memory_order_relaxed);
}

template <class T>
void loadFromRing(const std::atomic<T>* ring, uint64_t size, uint64_t first, T* out, uint64_t count) {
    const uint64_t at = first & (size - 1);
    const uint64_t firstPiece = std::min(count, size - at);
    for (uint64_t i = 0; i < firstPiece; ++i) out[i] = ring[at + i].load(std::memory_order_relaxed);
    for (uint64_t i = firstPiece; i < count; ++i) out[i] = ring[i - firstPiece].load(std::memory_order_relaxed);
}

// A ring of floats kept two to a 64-bit word (element 2k in the low half), so that the writer moves
// two samples per atomic store. The ring size is a power of two of at least 2, so a pair never
// straddles the end. Only the writer stores; where a push starts or ends inside a word, the writer
// keeps the other half as it is, and readers see that half unchanged either way.
class FloatPairRing {
    static_assert(std::endian::native == std::endian::little, "a pair is copied as one word, element 2k first");

public:
    explicit FloatPairRing(uint64_t size) : words_(std::make_unique<std::atomic<uint64_t>[]>(size / 2)), size_(size) {}

    float at(uint64_t index) const {
        const uint64_t word = words_[(index & (size_ - 1)) / 2].load(std::memory_order_relaxed);
        return std::bit_cast<float>(uint32_t(index % 2 == 0 ? word : word >> 32));
    }

    // Values i land on element (first + i) AND (size - 1).
    void store(uint64_t first, const float* values, uint64_t count) {
        inPieces(first, count, [&](uint64_t at, uint64_t done, uint64_t n) { storePiece(at, values + done, n); });
    }

    void load(uint64_t first, float* out, uint64_t count) const {
        inPieces(first, count, [&](uint64_t at, uint64_t done, uint64_t n) { loadPiece(at, out + done, n); });
    }

private:
    // Calls piece(element, values done, count) for the runs of [first, first + count) that do not
    // wrap: at most two.
    template <class Piece>
    void inPieces(uint64_t first, uint64_t count, Piece&& piece) const {
        for (uint64_t done = 0; done < count;) {
            const uint64_t at = (first + done) & (size_ - 1);
            const uint64_t n = std::min(count - done, size_ - at);
            piece(at, done, n);
            done += n;
        }
    }

    static uint64_t bits(float x) { return std::bit_cast<uint32_t>(x); }

    // Elements at .. at + count - 1, none past the end.
    void storePiece(uint64_t at, const float* values, uint64_t count) {
        std::atomic<uint64_t>* word = words_.get() + at / 2;
        if (at % 2 == 1) {
            const uint64_t kept = word->load(std::memory_order_relaxed) & 0xFFFFFFFFu;
            (word++)->store(kept | bits(*values++) << 32, std::memory_order_relaxed);
            --count;
        }
        const uint64_t pairs = count / 2;
#pragma GCC unroll 4
        for (uint64_t i = 0; i < pairs; ++i) {
            uint64_t pair;
            std::memcpy(&pair, values + 2 * i, sizeof pair);
            word[i].store(pair, std::memory_order_relaxed);
        }
        if (count % 2 == 1) {
            const uint64_t kept = word[pairs].load(std::memory_order_relaxed) & ~uint64_t(0xFFFFFFFFu);
            word[pairs].store(kept | bits(values[count - 1]), std::memory_order_relaxed);
        }
    }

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

    std::unique_ptr<std::atomic<uint64_t>[]> words_;
    uint64_t size_;
};

}  // namespace dsp
