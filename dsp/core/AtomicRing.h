#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dsp/core/EightLanes.h"
#include "dsp/core/WideKernel.h"

#if !defined(KV_PLAIN_KERNELS)
#include <immintrin.h>
#endif

namespace dsp {

// Helpers for the power-of-two rings of the display store, whose elements are single-word atomics
// so that lock-free readers never race the writer. Relaxed accesses compile to plain moves.

// The smallest power of two not below the window, at least 2.
inline uint64_t ringSizeFor(uint64_t window) { return std::bit_ceil(std::max<uint64_t>(window, 2)); }

// Calls piece(element, done, n) for the runs of elements first .. first + count - 1 of a ring of
// `size` elements (index AND (size - 1)) that do not wrap, in order: two where it wraps, more only
// when count exceeds the size. `done` counts the elements of the runs before.
template <class Piece>
void inRingPieces(uint64_t size, uint64_t first, uint64_t count, Piece&& piece) {
    for (uint64_t done = 0; done < count;) {
        const uint64_t at = (first + done) & (size - 1);
        const uint64_t n = std::min(count - done, size - at);
        piece(at, done, n);
        done += n;
    }
}

// Stores count values so that value i lands on element (first + i) AND (size - 1).
template <class T>
void storeToRing(std::atomic<T>* ring, uint64_t size, uint64_t first, const T* values, uint64_t count) {
    inRingPieces(size, first, count, [&](uint64_t at, uint64_t done, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) ring[at + i].store(values[done + i], std::memory_order_relaxed);
    });
}

template <class T>
void loadFromRing(const std::atomic<T>* ring, uint64_t size, uint64_t first, T* out, uint64_t count) {
    inRingPieces(size, first, count, [&](uint64_t at, uint64_t done, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) out[done + i] = ring[at + i].load(std::memory_order_relaxed);
    });
}

// Makes the streaming stores before it visible before any store after it, and the stores before it
// before the streaming stores after it. Rings streamed to are fenced after the claim that precedes
// the stores and before the count that publishes them.
inline void streamFence() {
#if !defined(KV_PLAIN_KERNELS)
    _mm_sfence();
#endif
}

constexpr uint64_t kLineWords = 8;  // 64-bit words of a cache line

// Storage of `bytes`, a multiple of a cache line, aligned to a line. Storage of a huge page or more
// is aligned to one and asked to be backed by huge pages: a writer streaming a line to each of many
// rings at a time otherwise misses the address translation cache on nearly every line.
void* allocateLines(uint64_t bytes);
void freeLines(void* storage, uint64_t bytes);

// An array of single-word atomics (or records of them) on storage of whole cache lines, the first
// line-aligned, so that whole lines can be streamed to. Elements start out value-initialised.
template <class T>
class LineArray {
public:
    explicit LineArray(uint64_t count) : items_(allocate(count), Free{bytesFor(count)}) {}
    T* get() const { return items_.get(); }
    T& operator[](uint64_t i) const { return items_[i]; }

private:
    static constexpr uint64_t kPerLine = kLineWords * sizeof(uint64_t) / sizeof(T);
    static_assert(kPerLine * sizeof(T) == kLineWords * sizeof(uint64_t), "whole elements to a line");
    struct Free {
        uint64_t bytes;
        void operator()(T* p) const { freeLines(p, bytes); }
    };

    static uint64_t bytesFor(uint64_t count) {
        return std::max<uint64_t>((count + kPerLine - 1) / kPerLine, 1) * kPerLine * sizeof(T);
    }

    static T* allocate(uint64_t count) {
        const uint64_t items = bytesFor(count) / sizeof(T);
        auto* p = static_cast<T*>(allocateLines(items * sizeof(T)));
        for (uint64_t i = 0; i < items; ++i) new (p + i) T();
        return p;
    }

    std::unique_ptr<T[], Free> items_;
};

// One cache line, the bytes of `low` and then of `high`, as the line at the line-aligned `to`:
// streamed past the caches in wide builds (fenced by streamFence), word by word in plain ones. The
// line is written whole before the next, as lines left half written make streaming several times
// slower. Inlined into the kernels that call it.
KV_KERNEL_INLINE void storeLine(std::atomic<uint64_t>* to, const wave::lanes::Floats8& low,
                                const wave::lanes::Floats8& high) {
#if defined(KV_PLAIN_KERNELS)
    uint64_t words[kLineWords];
    std::memcpy(words, &low, sizeof low);
    std::memcpy(words + 4, &high, sizeof high);
#pragma GCC unroll 8
    for (uint64_t i = 0; i < kLineWords; ++i) to[i].store(words[i], std::memory_order_relaxed);
#else
    // Each aligned word of a vector store is written whole, as the readers' single-word loads need.
    // The quarters are taken by copies, which compile to plain moves also in the baseline copy.
    __m128 quarters[4];
    std::memcpy(quarters, &low, sizeof low);
    std::memcpy(quarters + 2, &high, sizeof high);
    auto* out = reinterpret_cast<float*>(to);
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) _mm_stream_ps(out + 4 * q, quarters[q]);
#endif
}

// Copies `lines` whole cache lines from `from` to the line-aligned `to`, each as storeLine stores it.
inline void storeLines(std::atomic<uint64_t>* to, const void* from, uint64_t lines) {
    const auto* bytes = static_cast<const uint8_t*>(from);
    for (uint64_t i = 0; i < lines; ++i) {
        wave::lanes::Floats8 low, high;
        std::memcpy(&low, bytes + i * 64, sizeof low);
        std::memcpy(&high, bytes + i * 64 + 32, sizeof high);
        storeLine(to + i * kLineWords, low, high);
    }
}

// Stores `count` words from `from` into consecutive atomics: as whole vectors in wide builds.
inline void copyIntoWords(std::atomic<uint64_t>* to, const void* from, uint64_t count) {
#if defined(KV_PLAIN_KERNELS)
    const auto* bytes = static_cast<const uint8_t*>(from);
    for (uint64_t w = 0; w < count; ++w) {
        uint64_t word;
        std::memcpy(&word, bytes + w * sizeof word, sizeof word);
        to[w].store(word, std::memory_order_relaxed);
    }
#else
    std::memcpy(static_cast<void*>(to), from, count * sizeof(uint64_t));
#endif
}

// copyIntoWords, with the whole cache lines among the words streamed (see storeLines).
inline void copyIntoLines(std::atomic<uint64_t>* to, const void* from, uint64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(from);
    const uint64_t misaligned = (reinterpret_cast<uintptr_t>(to) / sizeof(uint64_t)) % kLineWords;
    const uint64_t head = std::min(count, (kLineWords - misaligned) % kLineWords);
    const uint64_t lines = (count - head) / kLineWords;
    copyIntoWords(to, bytes, head);
    storeLines(to + head, bytes + head * sizeof(uint64_t), lines);
    const uint64_t done = head + lines * kLineWords;
    copyIntoWords(to + done, bytes + done * sizeof(uint64_t), count - done);
}

}  // namespace dsp
