#include <gtest/gtest.h>

#include "dsp/engine/ApplyChecks.h"

namespace {

TEST(ApplyChecks, NoDataTimeOut) {
    struct Case {
        double framePeriodUs;
        uint32_t expectedMs;
    };
    const Case cases[] = {
        {50, 1000},         // ten periods are 0.5 ms: raised to 1 s
        {150000, 1500},     // ten periods
        {300000, 3000},     // at the ceiling
        {2000000, 4000},    // a 2 s frame period: the 3 s ceiling would beat the first frame, so two periods
        {10000000, 20000},  // 10 s frames
        {0, 3000},          // not positive: the default
        {-4, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framePeriodUs);
        EXPECT_EQ(dsp::noDataTimeoutMs(c.framePeriodUs), c.expectedMs);
    }
}

TEST(ApplyChecks, OneReadStaysWithinEightMebibytes) {
    dsp::ReadChunkPlan plan;
    plan.framesPerRead = 4096;
    plan.bytesPerRead = 4096ull * 1048564;
    const dsp::ReadChunkPlan bounded = dsp::boundReadChunk(plan, 10, 1048564, 65535);
    EXPECT_EQ(bounded.framesPerRead, 8u);
    EXPECT_EQ(bounded.bytesPerRead, 8u * 1048564);
    EXPECT_EQ(bounded.reason, dsp::ReadChunkReason::Capped);
    EXPECT_DOUBLE_EQ(bounded.readsPerSecond, 1.25);
    EXPECT_TRUE(bounded.slow);
    EXPECT_TRUE(bounded.overDeviceLimit);

    plan.framesPerRead = 100;
    plan.bytesPerRead = 100 * 400;
    const dsp::ReadChunkPlan unchanged = dsp::boundReadChunk(plan, 10, 400, 0);
    EXPECT_EQ(unchanged.framesPerRead, 100u);
    EXPECT_EQ(unchanged.reason, plan.reason);
}

}  // namespace
