#pragma once

// Copies and writes that stream past the caches whatever the size, the yardsticks of writers that
// stream (glibc's memcpy streams only above a threshold that follows the cache size the processor
// reports, so it is no fixed yardstick).

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// `bytes` (a multiple of 16) from `from` to `to` (16-byte aligned).
inline void streamCopy(void* to, const void* from, size_t bytes) {
    auto* out = static_cast<__m128i*>(to);
    const auto* in = static_cast<const __m128i*>(from);
    for (size_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(out + i, _mm_loadu_si128(in + i));
    _mm_sfence();
}

// `bytes` (a multiple of 16) of a pattern to `to` (16-byte aligned), nothing read.
inline void streamWrite(void* to, size_t bytes) {
    auto* out = static_cast<__m128i*>(to);
    const __m128i pattern = _mm_set1_epi32(0x3F800000);
    for (size_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(out + i, pattern);
    _mm_sfence();
}

}  // namespace bench
