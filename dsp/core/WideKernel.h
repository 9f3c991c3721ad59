#pragma once

// A hot kernel compiled twice, for x86-64-v3 (AVX2 with fused multiply-adds) and for the x86-64
// baseline; the loader picks the one the processor runs, and the two agree to rounding. What the
// kernel calls must be inlined into both copies. Clang's loader cannot test for an architecture
// level, so its wide copy asks for fused multiply-adds alone (which imply AVX). The loader runs the
// choice before ThreadSanitizer's runtime is up, which crashes, so that build keeps the baseline alone;
// KV_NO_WIDE_KERNELS does the same, so that tests can run the baseline on any processor.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_THREAD_SANITIZER 1
#endif
#endif
// KV_WIDE_TARGET names the wide copy's target where there is one.
#if defined(__SANITIZE_THREAD__) || defined(KV_THREAD_SANITIZER) || defined(KV_NO_WIDE_KERNELS)
#elif defined(__x86_64__) && defined(__clang__)
#define KV_WIDE_TARGET "fma"
#elif defined(__x86_64__)
#define KV_WIDE_TARGET "arch=x86-64-v3"
#endif
#if defined(KV_WIDE_TARGET)
#define KV_WIDE_KERNEL __attribute__((target_clones(KV_WIDE_TARGET, "default")))
#else
#define KV_WIDE_KERNEL
#endif
#define KV_KERNEL_INLINE __attribute__((always_inline)) inline

// For lambdas inside a kernel, which must be inlined into both copies too.
#define KV_INLINE_LAMBDA __attribute__((always_inline))

// Kernels that store into memory other threads read (the display store's rings) store through plain
// atomic accesses in sanitizer builds, and with KV_NO_WIDE_KERNELS, so that the sanitizers see each
// access as the readers' rules declare it; elsewhere they store whole vectors, streaming past the
// caches. Each such kernel keeps its plain twin, which the tests compare with it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(KV_NO_WIDE_KERNELS) || defined(KV_THREAD_SANITIZER) || defined(__SANITIZE_THREAD__) || \
    defined(KV_ADDRESS_SANITIZER) || defined(__SANITIZE_ADDRESS__) || !defined(__x86_64__)
#define KV_PLAIN_KERNELS 1
#endif
