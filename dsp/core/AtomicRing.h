#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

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

}  // namespace dsp
