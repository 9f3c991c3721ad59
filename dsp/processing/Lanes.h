#pragma once

#include <cstring>

namespace dsp {

// Groups of doubles for the numeric kernels, through the compiler's vector extension. Every
// operation acts lane by lane, without fused multiply-adds, so a kernel gives the same bits on
// 16-byte and on 32-byte registers. Loads and stores go through references: vectors passed by
// value would change the calling convention between the two.
typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));

template <typename V>
inline void loadLanes(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename V>
inline void storeLanes(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace dsp

// A hot kernel compiled twice, for AVX2 and for the x86-64 baseline; the loader picks the one the
// processor runs. What it calls must be inlined into both copies.
#if defined(__x86_64__)
#define KV_WIDE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define KV_WIDE_KERNEL
#endif
#define KV_KERNEL_INLINE __attribute__((always_inline)) inline
