#pragma once

#include <cstring>

namespace dsp {

// Groups of doubles for the numeric kernels, through the compiler's vector extension: every
// operation acts lane by lane, on 16-byte or 32-byte registers alike. Loads and stores go through
// references, as vectors passed by value would change the calling convention between the two.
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

// A hot kernel compiled twice, for x86-64-v3 (AVX2 with fused multiply-adds) and for the x86-64
// baseline; the loader picks the one the processor runs, and the two agree to rounding. What the
// kernel calls must be inlined into both copies. Clang's loader cannot test for an architecture
// level, so its wide copy asks for fused multiply-adds alone (which imply AVX). The loader runs the
// choice before ThreadSanitizer's runtime is up, which crashes, so that build keeps the baseline alone.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(KV_THREAD_SANITIZER)
#define KV_WIDE_KERNEL
#elif defined(__x86_64__) && defined(__clang__)
#define KV_WIDE_KERNEL __attribute__((target_clones("fma", "default")))
#elif defined(__x86_64__)
#define KV_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KV_WIDE_KERNEL
#endif
#define KV_KERNEL_INLINE __attribute__((always_inline)) inline
