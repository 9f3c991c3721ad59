// The loader's choice between the copies of a wide kernel, made as for the library's kernels: a pair
// of its own, one body for each target, answers which one runs. Where the environment names the copy
// expected (the run on an emulated processor without AVX), it must be that one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp/core/WideKernel.h"

namespace {

#if defined(KV_WIDE_TARGET)
__attribute__((target("default"))) std::string copyTaken() { return "default"; }
__attribute__((target(KV_WIDE_TARGET))) std::string copyTaken() { return "wide"; }

bool processorRunsWideCopy() {
#if defined(__clang__)
    return __builtin_cpu_supports("fma");
#else
    return __builtin_cpu_supports("x86-64-v3");
#endif
}
#else
std::string copyTaken() { return "default"; }
bool processorRunsWideCopy() { return false; }
#endif

TEST(WideKernel, TheLoaderTakesTheCopyTheProcessorRuns) {
    const char* expected = std::getenv("KV_EXPECT_KERNEL_COPY");
    EXPECT_EQ(copyTaken(), expected ? expected : processorRunsWideCopy() ? "wide" : "default");
}

}  // namespace
